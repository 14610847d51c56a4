#pragma once
// Line-level Markdown tests the ZNX functions share: code fences, ATX
// headings and the slug that names a heading (and the unnamed fields below
// it).
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::znx {

// The fence that `line` opens: after at most three spaces, a run of at least
// three backticks or tildes (the whole run); empty when there is none.
std::string_view codeFence(std::string_view line);

// Walks lines top to bottom and tells which are ordinary text: a fence line
// opens a block when none is open; inside one, a fence line whose trimmed
// text begins with the opening run closes it. Fence lines and the lines
// between them are code.
class FenceTracker {
 public:
  // Whether `line` (the next line of the text) is code.
  bool isCode(std::string_view line);

 private:
  std::string_view fence_;  // the opening run, empty outside a block
};

// The text of the ATX heading on the first line of `text`: after leading
// spaces, one to six '#' followed by a space, a tab or the line end; the rest
// trimmed, an identifier attribute `{#…}` and closing '#' removed. nullopt
// when the first line is no such heading.
std::optional<std::string_view> atxHeading(std::string_view text);

// Lower case; a space becomes '-'; '-', '_', letters and numbers stay;
// everything else is dropped. Nothing is trimmed or merged.
std::string HeadingSlug(std::string_view text);

}  // namespace tarnwick::znx
