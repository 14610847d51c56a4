/*
 * Implements the UTF-8 and character-class helpers declared in text.h. Most routines step through
 * the text with decodeRune, so counting, positions, trimming, case mapping and space collapsing
 * treat an invalid byte as one character of one byte. Character classes beyond ASCII come from
 * utf8proc's category table, except white space, which is a fixed list. PositionFinder keeps a
 * cursor (offset, line, column) between calls, so ascending queries resume where the previous one
 * stopped.
 */
#include "znx/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::znx {
namespace {

// A continuation byte has the bit pattern 10xxxxxx; masking the top two bits and comparing with
// 0x80 tests exactly that.
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

utf8proc_category_t categoryOf(char32_t cp) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

// Length of the white-space character that ends `s`, or 0. White space is
// ASCII or one of a few fixed sequences, so the last bytes decide it: a lead
// byte is never a continuation byte, hence the sequence cannot belong to a
// longer character.
size_t trailingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto b = static_cast<unsigned char>(s.back());
  if (b < 0x80) return isSpace(b) ? 1 : 0;
  // Only two- and three-byte forms are tried because every non-ASCII entry of isSpace lies below
  // U+10000. A well-formed two-byte match settles the answer: its lead byte is not a continuation
  // byte, so no three-byte character can end there too.
  for (size_t len : {2u, 3u}) {
    if (s.size() < len) break;
    size_t start = s.size() - len;
    Rune r = decodeRune(s, start);
    if (r.size == len && r.cp != kReplacementChar) return isSpace(r.cp) ? len : 0;
  }
  return 0;
}

// Code points (invalid bytes one each) of s[from, to), decoding from `from`;
// `last` receives the start of the last character counted.
int64_t countRunes(std::string_view s, size_t from, size_t to, size_t& last) {
  // ASCII bytes skip decodeRune. A character that starts before `to` but runs past it still counts
  // once and leaves `i` beyond `to`; PositionFinder::at relies on this to detect an offset inside
  // a character.
  int64_t n = 0;
  size_t i = from;
  last = from;
  while (i < to) {
    last = i;
    auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : decodeRune(s, i).size;
    ++n;
  }
  return n;
}

}  // namespace

// Requires i < s.size(). Lead bytes C0, C1 and F5–FF never start a sequence, and the narrowed
// second-byte ranges reject overlong forms, surrogates and values above U+10FFFF. Example: E2 82
// AC gives (2 << 12) | (2 << 6) | 0x2C = U+20AC, size 3.
Rune decodeRune(std::string_view s, size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t avail = s.size() - i;
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail >= 2 && isContinuation(at(1)))
      return {char32_t((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 the second byte must be at least A0, otherwise the value is below U+0800; after ED
    // it may be at most 9F, otherwise it is a surrogate D800–DFFF.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (avail >= 3 && at(1) >= lo && at(1) <= hi && isContinuation(at(2)))
      return {char32_t((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3};
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 the second byte must be at least 90, since lower values would fall below U+10000;
    // after F4 at most 8F, since higher values exceed U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (avail >= 4 && at(1) >= lo && at(1) <= hi && isContinuation(at(2)) && isContinuation(at(3)))
      return {
          char32_t((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F)),
          4};
  }
  // Any rejected byte returns size 1, so the caller resumes at the next byte. Size 1 is the only
  // thing that tells an invalid byte apart from a real U+FFFD, which decodes with size 3.
  return {kReplacementChar, 1};
}

// The number of bytes follows from the code point's range. Example: U+00E9 gives C0|3 = C3 and
// 80|29 = A9.
void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    // A literal EF BF BD in the text decodes with size 3 and is accepted.
    if (r.cp == kReplacementChar && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

int64_t runeCount(std::string_view s) {
  size_t last;
  return countRunes(s, 0, s.size(), last);
}

Position position(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view head = text.substr(0, offset);
  size_t lineStart = head.rfind('\n');
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t last;
  return {1 + std::count(head.begin(), head.end(), '\n'),
          1 + countRunes(text, lineStart, offset, last)};
}

// Moves the cursor instead of recounting from the start. A query behind the cursor first rewinds
// to its own line start, subtracting the line feeds passed over. Both cases then walk forward:
// line feeds first, then characters after the last line start.
Position PositionFinder::at(size_t offset) {
  offset = std::min(offset, text_.size());
  if (offset < offset_) {
    // Back to the start of the target's line.
    std::string_view between = text_.substr(offset, offset_ - offset);
    pos_.line -= std::count(between.begin(), between.end(), '\n');
    size_t nl = text_.substr(0, offset).rfind('\n');
    offset_ = nl == std::string_view::npos ? 0 : nl + 1;
    pos_.col = 1;
  }
  std::string_view between = text_.substr(offset_, offset - offset_);
  size_t nl = between.rfind('\n');
  size_t from = offset_;
  // After a line feed the column restarts at 1, and characters are counted only from the byte that
  // follows it.
  if (nl != std::string_view::npos) {
    pos_.line += std::count(between.begin(), between.end(), '\n');
    pos_.col = 1;
    from = offset_ + nl + 1;
  }
  size_t last;
  int64_t n = countRunes(text_, from, offset, last);
  // This agrees with position(): a character that begins before `offset` counts even when `offset`
  // falls inside it. For example, offset 1 in "é" gives column 2.
  Position result{pos_.line, pos_.col + n};
  // Keep the cursor on a character start: when `offset` lies inside a
  // character, stop at the start of that character.
  size_t end = from;
  if (n > 0) end = last + decodeRune(text_, last).size;
  if (end == offset) {
    offset_ = offset;
    pos_.col += n;
  } else {
    // The partly passed character is left out of pos_, so the cursor's column matches its offset.
    // In "é", a query at 1 leaves offset_ at 0 and the column at 1.
    offset_ = last;
    pos_.col += n - 1;
  }
  return result;
}

// Only '\n' splits, and a '\r' is removed only at a line's end. So "a\r\nb" gives "a" and "b",
// while a '\r' inside a line stays.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool isSpace(char32_t cp) {
  // The ASCII part is the space plus \t through \r. Above ASCII the fixed White_Space list
  // applies, with U+2000–U+200A handled as a range.
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The ASCII space is the only separator accepted. Control, format, surrogate, private-use and
// unassigned characters fall to the default, which makes quote escape them.
bool isPrintable(char32_t cp) {
  if (cp == ' ') return true;
  if (cp < 0x20 || cp == 0x7F) return false;
  switch (categoryOf(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

bool isLetter(char32_t cp) {
  // OR-ing 0x20 maps A–Z onto a–z, so one range test covers both cases. utf8proc numbers LU
  // through LO consecutively, so one range covers all five letter categories.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  auto c = categoryOf(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

// Digits 0–9 in ASCII; elsewhere ND, NL and NO, which are consecutive in utf8proc's enumeration.
bool isNumber(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  auto c = categoryOf(cp);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}

// An invalid byte decodes as U+FFFD, which is not space, so trimming stops there.
std::string_view trimSpaceLeft(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s, 0);
    if (!isSpace(r.cp)) break;
    s.remove_prefix(r.size);
  }
  return s;
}

// Peels characters off the end with trailingSpaceLength, so nothing is decoded from the start.
std::string_view trimSpaceRight(std::string_view s) {
  while (size_t n = trailingSpaceLength(s)) s.remove_suffix(n);
  return s;
}

std::string_view trimSpace(std::string_view s) { return trimSpaceRight(trimSpaceLeft(s)); }

// Works on single bytes. When every byte is in the set, the result is the empty view at the end of
// `s`; for example, "--" trimmed of "-" is "".
std::string_view trimChars(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return s.substr(s.size());
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

namespace {
// Each character is mapped with utf8proc's one-character function and re-encoded, so its byte
// length may change. Invalid bytes are copied as they are, not as U+FFFD.
template <class Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (r.cp == kReplacementChar && r.size == 1) {
      out.push_back(s[i]);  // an invalid byte stays as it is
    } else {
      appendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r.cp))));
    }
    i += r.size;
  }
  return out;
}
}  // namespace

std::string toLower(std::string_view s) { return mapCase(s, utf8proc_tolower); }
std::string toUpper(std::string_view s) { return mapCase(s, utf8proc_toupper); }

// Reads one character of `s` for each byte of `prefix`. The upper-case comparison also catches
// characters like U+017F, whose upper case is 'S', so it matches 's'. That match uses 2 bytes of
// `s` for one byte of `prefix`. On failure `length` is untouched.
bool hasPrefixFold(std::string_view s, std::string_view prefix, size_t& length) {
  size_t i = 0;
  for (char p : prefix) {
    if (i >= s.size()) return false;
    Rune r = decodeRune(s, i);
    auto cp = static_cast<utf8proc_int32_t>(r.cp);
    bool same = cp == p || utf8proc_tolower(cp) == p ||
                utf8proc_toupper(cp) == utf8proc_toupper(static_cast<unsigned char>(p));
    if (!same) return false;
    i += r.size;
  }
  length = i;
  return true;
}

// White space only sets a flag. The single space is written when the next other character arrives,
// and only after earlier output, so leading and trailing runs vanish. Example: " a \t b " gives "a
// b".
std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (isSpace(r.cp)) {
      pendingSpace = true;
    } else {
      if (pendingSpace && !out.empty()) out.push_back(' ');
      pendingSpace = false;
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

}  // namespace tarnwick::znx
