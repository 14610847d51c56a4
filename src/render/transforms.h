#pragma once
// Text and naming helpers of the renderer: the one-line display formula
// pre-pass, the display-math block pre-pass and the per-document registry
// of heading identifiers.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick::render {

// ‹$$ x $$› alone on a line (outside code fences) becomes the three lines
// `$$`, `x`, `$$` with the line's indent kept. A text without `$$` comes
// back unchanged.
std::string splitOneLineDisplayMath(std::string_view text);

// The identifiers given to headings in one document.
class HeadingIDs {
 public:
  // The slug of the heading text (`heading` when empty), made unique with
  // -1, -2, ... and reserved.
  std::string Generate(std::string_view headingText, int kind = 0);
  // Reserves an identifier written explicitly.
  void Put(std::string_view id);

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> nextSuffix_;
};

}  // namespace tarnwick::render
