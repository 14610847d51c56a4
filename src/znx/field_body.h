#pragma once
// What a field's text says: its kind, size, pattern and default value
// (`classify`), and the two text helpers it shares with the editing
// functions (`unescape`, `preset`).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "znx/fields.h"

namespace tarnwick::znx {

// A field the scanner rejects: its error code and German message.
struct FieldProblem {
  std::string code;
  std::string message;
};

// Kind and attributes of a field body (the inner text without "#name");
// name, tooltip comment and position are left for the scanner.
std::expected<Field, FieldProblem> classify(std::string_view body);

// A backslash before an ASCII punctuation character stands for that
// character; every other backslash stays.
std::string unescape(std::string_view text);

// The default value written inside a line of underscores: trimmed, the
// underscores around it removed (one kept when a backslash escaped it),
// trimmed again and unescaped.
std::string preset(std::string_view text);

// Offset of the first `c` in `s` that no backslash escapes (a backslash
// escapes the character after it), or npos.
size_t findUnescaped(std::string_view s, char c);

}  // namespace tarnwick::znx
