#pragma once
// Text conventions of the ZNX functions: UTF-8 decoding, positions (1-based
// lines counting line feeds, 1-based columns counting code points), line
// splitting, Unicode character classes, trimming, case mapping and the
// message formatter with its quoted-text verb.
//
// Invalid UTF-8 is never rejected: every byte that does not start a
// well-formed sequence decodes as U+FFFD of length 1, so it counts as one
// column and as one character wherever lengths are measured.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::znx {

// One decoded character: its code point and how many bytes it takes.
struct Rune {
  char32_t cp;
  size_t size;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The character starting at byte `i` of `s` (i < s.size()).
Rune decodeRune(std::string_view s, size_t i);
// Appends the UTF-8 form of `cp`.
void appendRune(std::string& out, char32_t cp);
// Whether `s` is well-formed UTF-8.
bool validUtf8(std::string_view s);
// Number of characters (code points, invalid bytes one each).
int64_t runeCount(std::string_view s);

struct Position {
  int64_t line = 1;
  int64_t col = 1;
  bool operator==(const Position&) const = default;
};

// Line and column of byte `offset` (clamped to the text's length).
Position position(std::string_view text, size_t offset);

// Positions of many offsets of one text. Queries in ascending order cost
// time proportional to the distance between them, so walking a text front
// to back costs one pass in total; a query behind the last one restarts
// from the start of its line.
class PositionFinder {
 public:
  explicit PositionFinder(std::string_view text) : text_(text) {}
  Position at(size_t offset);

 private:
  std::string_view text_;
  size_t offset_ = 0;  // always the start of a character
  Position pos_;
};

// The text split at line feeds; a final line feed adds no empty line and one
// carriage return is removed from the end of every line. "" -> no lines.
std::vector<std::string_view> lines(std::string_view text);

// Unicode white space (the White_Space property).
bool isSpace(char32_t cp);
// Unicode letters (categories L*) and numbers (categories N*).
bool isLetter(char32_t cp);
bool isNumber(char32_t cp);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t cp);

// `s` without Unicode white space at both ends / at the start / at the end.
std::string_view trimSpace(std::string_view s);
std::string_view trimSpaceLeft(std::string_view s);
std::string_view trimSpaceRight(std::string_view s);
// `s` without the bytes of `set` (ASCII characters) at both ends.
std::string_view trimChars(std::string_view s, std::string_view set);

// Unicode simple case mapping, character by character; invalid bytes stay.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// Whether `s` begins with the ASCII lower-case `prefix`, compared without
// regard to letter case (simple case folding); on success `length` is the
// number of bytes of `s` that matched.
bool hasPrefixFold(std::string_view s, std::string_view prefix, size_t& length);

// Every run of Unicode white space replaced by one space, then trimmed.
std::string collapseSpace(std::string_view s);

// `s` in double quotes with backslash escapes: `"` and `\` escaped, the
// usual control escapes (\a \b \f \n \r \t \v), other non-printable
// characters as \xNN, \uNNNN or \UNNNNNNNN and invalid bytes as \xNN.
std::string quote(std::string_view s);

// One argument of formatMessage: a text or a whole number.
struct MessageArg {
  std::variant<std::string_view, int64_t> value;
  MessageArg(std::string_view s) : value(s) {}
  MessageArg(const std::string& s) : value(std::string_view(s)) {}
  MessageArg(const char* s) : value(std::string_view(s)) {}
  MessageArg(int v) : value(int64_t{v}) {}
  MessageArg(long v) : value(int64_t{v}) {}
  MessageArg(long long v) : value(static_cast<int64_t>(v)) {}
  MessageArg(unsigned v) : value(int64_t{v}) {}
  MessageArg(unsigned long v) : value(static_cast<int64_t>(v)) {}
  MessageArg(unsigned long long v) : value(static_cast<int64_t>(v)) {}
  MessageArg(char32_t c) : value(static_cast<int64_t>(c)) {}
};

// Fills a message template: %s text, %q quoted text (see quote), %d whole
// number, %c the character of a code point, %04X a number in upper-case
// hexadecimal of at least four digits, %% a percent sign. A verb without a
// matching argument is copied as written.
std::string formatMessage(std::string_view tmpl, std::initializer_list<MessageArg> args);

}  // namespace tarnwick::znx
