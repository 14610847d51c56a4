/*
 * Decides what a field's inner text describes and pulls out its size, pattern and default value.
 * `classify` tests the body in a fixed order (check box, signature, fill-page mark) and otherwise
 * splits it into lines, handing one line to `oneLine` and several to `multiLine`. Both rely on
 * `preset`, which strips the underscore line around a default value, and on `unescape` and
 * `findUnescaped`, which honour backslash escapes so that an escaped `=` or `_` never acts as
 * syntax.
 */
#include "znx/field_body.h"

#include <algorithm>
#include <vector>

#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr std::string_view kPresetTooLong =
    "Vorgabewert %q ist länger als sein Muster `%s` (%d Zeichen).";
constexpr std::string_view kNotAField =
    "`[@%s]` ist weder eine Linie aus `_` noch ein kurzes Muster wie `[@HH:MM]`.";

// Longer than this, a text without underscores is no pattern but prose that
// lost its underscores.
constexpr int64_t kMaxPatternChars = 40;

bool isAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool isFillPageMark(std::string_view trimmed) { return trimmed == "…" || trimmed == "..."; }

// The role after "Unterschrift:" or "Signature:" (any letter case), or
// nothing when the trimmed body begins with neither.
bool signatureRole(std::string_view trimmed, std::string& role) {
  for (std::string_view keyword : {"unterschrift:", "signature:"}) {
    size_t length;
    // The role starts after the length `hasPrefixFold` reports as matched, not after the keyword's
    // own size.
    if (hasPrefixFold(trimmed, keyword, length)) {
      role = unescape(trimSpace(trimmed.substr(length)));
      return true;
    }
  }
  return false;
}

int64_t lengthOfCell(std::string_view text) { return runeCount(unescape(trimSpace(text))); }

std::expected<Field, FieldProblem> oneLine(std::string_view body, Field f) {
  // Starts as the width of the whole body; a pattern overwrites it with the pattern's length
  // below.
  f.chars = lengthOfCell(body);
  size_t eq = findUnescaped(body, '=');
  if (eq != std::string_view::npos) {
    std::string_view before = body.substr(0, eq);
    // Only an `=` with non-blank text and no `_` before it splits pattern from preset:
    // `HH:MM=12:30` gives pattern `HH:MM`, value `12:30` and width 5, while in `__a=b__` the `=`
    // sits inside the line and the value is `a=b`.
    if (before.find('_') == std::string_view::npos && !trimSpace(before).empty()) {
      f.pattern = unescape(trimSpace(before));
      f.value = preset(body.substr(eq + 1));
      int64_t patternChars = runeCount(f.pattern);
      if (runeCount(f.value) > patternChars)
        return std::unexpected(
            FieldProblem{"field-preset-too-long",
                         formatMessage(kPresetTooLong, {f.value, f.pattern, patternChars})});
      f.chars = patternChars;
      f.tooltip = f.pattern;
      return f;
    }
  }
  if (body.find('_') == std::string_view::npos) {
    f.pattern = unescape(trimSpace(body));
    // A body without any `_` is itself the pattern, with no preset, up to 40 code points.
    if (runeCount(f.pattern) > kMaxPatternChars)
      return std::unexpected(
          FieldProblem{"field-not-a-field", formatMessage(kNotAField, {f.pattern})});
    f.tooltip = f.pattern;
    return f;
  }
  f.value = preset(body);
  return f;
}

Field multiLine(std::vector<std::string_view> rows, Field f) {
  f.kind = FieldKind::multiline;
  // Only the last row can be the `…` mark; at least one row is left after dropping it, since
  // `classify` sends two or more rows here.
  if (isFillPageMark(trimSpace(rows.back()))) {
    f.fillPage = true;
    rows.pop_back();
  }
  f.rows = std::max<int64_t>(1, static_cast<int64_t>(rows.size()));
  std::vector<std::string> values;
  for (std::string_view row : rows) {
    f.chars = std::max(f.chars, lengthOfCell(row));
    values.push_back(preset(row));
  }
  while (!values.empty() && values.back().empty()) values.pop_back();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) f.value.push_back('\n');
    f.value += values[i];
  }
  return f;
}

}  // namespace

std::expected<Field, FieldProblem> classify(std::string_view body) {
  Field f;
  bool oneLineBody = body.find('\n') == std::string_view::npos;
  std::string_view trimmed = trimSpace(body);
  if (oneLineBody && (trimmed.empty() || trimmed == "x" || trimmed == "X")) {
    f.kind = FieldKind::check;
    f.checked = !trimmed.empty();
    return f;
  }
  if (oneLineBody && signatureRole(trimmed, f.role)) {
    f.kind = FieldKind::signature;
    f.tooltip = f.role;
    return f;
  }
  if (isFillPageMark(trimmed)) {
    f.kind = FieldKind::multiline;
    f.fillPage = true;
    return f;
  }
  std::vector<std::string_view> rows = lines(body);
  if (rows.size() < 2) return oneLine(body, std::move(f));
  return multiLine(std::move(rows), std::move(f));
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash escapes only a following punctuation byte, so two backslashes give one and `\]`
    // gives `]`, while `\a` keeps both bytes.
    if (text[i] == '\\' && i + 1 < text.size() && isAsciiPunct(text[i + 1])) ++i;
    out.push_back(text[i]);
  }
  return out;
}

std::string preset(std::string_view text) {
  std::string_view s = trimSpace(text);
  size_t lead = s.find_first_not_of('_');
  s = lead == std::string_view::npos ? s.substr(s.size()) : s.substr(lead);
  size_t kept = s.find_last_not_of('_') + 1;  // npos + 1 == 0: underscores only
  if (kept < s.size()) {
    size_t backslashes = 0;
    while (backslashes < kept && s[kept - 1 - backslashes] == '\\') ++backslashes;
    // An odd run of backslashes before the first trailing underscore escapes it: `a\___` keeps
    // `a\_`, which unescapes to `a_`.
    if (backslashes % 2 == 1) ++kept;  // that underscore was escaped
    s = s.substr(0, kept);
  }
  return unescape(trimSpace(s));
}

size_t findUnescaped(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end just ends the loop, giving npos.
    if (s[i] == '\\') {
      ++i;  // the escaped byte; the rest of a longer character is never `c`
    } else if (s[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace tarnwick::znx
