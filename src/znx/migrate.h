#pragma once
// Moving the legacy header lines (‹**Dokumenten-ID:** …›) of a document into
// its front matter.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::znx {

struct Migration {
  std::string text;
  bool changed = false;
};

// Writes the header's reference number, version and title into the front
// matter where it lacks them (creating the block when there is none) and
// removes the header items from their lines. Unchanged when the text has no
// such header item; a `Gültig ab` item alone changes nothing.
Migration MoveHeaderToFrontMatter(std::string_view text);

// The offset just after the n-th line feed; 0 for n <= 0; the text's length
// when it has fewer line feeds.
size_t lineOffset(std::string_view text, int64_t n);

}  // namespace tarnwick::znx
