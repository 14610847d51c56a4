#pragma once
// GitHub's emoji shortcodes (‹:smile:›), from a table generated at build
// time out of the emoji data package, and GitHub's own emoji without a
// Unicode form (‹:octocat:›) from a small table of ours.
#include <string_view>

namespace tarnwick::render {

struct Emoji {
  std::string_view name;
  std::string_view text;  // UTF-8; empty for an emoji without Unicode form
};

// nullptr for an unknown name.
const Emoji* findEmoji(std::string_view name);

}  // namespace tarnwick::render
