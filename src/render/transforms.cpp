/*
 * Holds the renderer's text pre-pass and its heading identifiers. splitOneLineDisplayMath walks
 * the text line by line, tracks whether it is inside a code fence, and rewrites a line holding
 * only `$$...$$` into three lines. HeadingIDs keeps, per document, the set of identifiers already
 * taken and, per slug, the next suffix to try; Generate and Put share that set.
 */
#include "render/transforms.h"

#include <vector>

#include "znx/blocks.h"

namespace tarnwick::render {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string splitOneLineDisplayMath(std::string_view text) {
  if (text.find("$$") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::string_view marker;  // the open fence's three characters, empty outside fences
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    std::string_view rest = line.substr(lead);
    bool replaced = false;
    // Inside a fence, only a line starting with the same three characters closes it, so ``` is not
    // closed by ~~~. Fence detection counts only spaces as indent.
    if (!marker.empty()) {
      if (rest.starts_with(marker)) marker = {};
    } else if (rest.starts_with("```") || rest.starts_with("~~~")) {
      marker = rest.substr(0, 3);
    } else {
      // ^(\s*)\$\$(.+?)\$\$\s*$
      size_t indentEnd = 0;
      while (indentEnd < line.size() && isSpace(line[indentEnd])) ++indentEnd;
      std::string_view body = line.substr(indentEnd);
      std::string_view tail = body;
      while (!tail.empty() && isSpace(tail.back())) tail.remove_suffix(1);
      // Five characters is the shortest form with content, `$$x$$`, so `$$$$` is refused. For
      // example, `  $$ a+b $$` becomes `  $$`, `  a+b`, `  $$`. A trailing \r counts as space, so
      // CRLF lines still match and lose the \r.
      if (body.starts_with("$$") && tail.size() >= 5 && tail.ends_with("$$")) {
        std::string_view formula = trim(tail.substr(2, tail.size() - 4));
        // A formula made only of spaces, as in `$$  $$`, leaves the line untouched.
        if (!formula.empty()) {
          std::string_view indent = line.substr(0, indentEnd);
          out.append(indent).append("$$\n").append(indent).append(formula).append("\n");
          out.append(indent).append("$$");
          replaced = true;
        }
      }
    }
    if (!replaced) out.append(line);
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}

std::string HeadingIDs::Generate(std::string_view headingText, int) {
  std::string base = znx::HeadingSlug(headingText);
  if (base.empty()) base = "heading";
  // Tries base, base-1, base-2, ... in turn; the search for a base goes on
  // where it stopped last time (the set only grows), so many equal headings
  // stay linear.
  int& n = nextSuffix_[base];
  // n is a reference into the map, so the suffix reached is kept between calls. With slug s, three
  // calls give s, s-1, s-2; after Put("s-1") they give s, s-2, s-3.
  std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
  while (used_.contains(candidate)) candidate = base + "-" + std::to_string(++n);
  used_.insert(candidate);
  return candidate;
}

void HeadingIDs::Put(std::string_view id) { used_.insert(std::string(id)); }

}  // namespace tarnwick::render
