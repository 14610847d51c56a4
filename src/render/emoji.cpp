#include "render/emoji.h"

#include <algorithm>
#include <iterator>

namespace tarnwick::render {
namespace {

constexpr Emoji kEmoji[] = {
#include "render_emoji_table.inc"
};

}  // namespace

const Emoji* findEmoji(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEmoji), std::end(kEmoji), name,
                             [](const Emoji& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kEmoji) || it->name != name) return nullptr;
  return &*it;
}

}  // namespace tarnwick::render
