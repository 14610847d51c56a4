#include "render/emoji.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace tarnwick::render {
namespace {

constexpr Emoji kEmoji[] = {
#include "render_emoji_table.inc"
};

// GitHub's own emoji: pictures of its own, with no Unicode form, so the
// emoji data package does not list them. Sorted by name.
constexpr Emoji kGitHubOnly[] = {
    {"accessibility", ""}, {"atom", ""},        {"basecamp", ""},  {"basecampy", ""},
    {"bowtie", ""},        {"copilot", ""},     {"dependabot", ""}, {"electron", ""},
    {"feelsgood", ""},     {"finnadie", ""},    {"fishsticks", ""}, {"goberserk", ""},
    {"godmode", ""},       {"hurtrealbad", ""}, {"neckbeard", ""}, {"octocat", ""},
    {"rage1", ""},         {"rage2", ""},       {"rage3", ""},     {"rage4", ""},
    {"shipit", ""},        {"squirrel", ""},    {"suspect", ""},   {"trollface", ""},
};

const Emoji* find(std::span<const Emoji> table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const Emoji& e, std::string_view n) { return e.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace

const Emoji* findEmoji(std::string_view name) {
  if (const Emoji* e = find(kEmoji, name)) return e;
  return find(kGitHubOnly, name);
}

}  // namespace tarnwick::render
