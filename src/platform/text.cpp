/*
 * Small text helpers for UTF-8 and URL query text. trimSpace decodes code points at both ends with
 * utf8proc and strips those isSpace accepts. queryEscape and percentUnescape convert between raw
 * bytes and the percent-encoded form of a query.
 */
#include "platform/text.h"

#include <utf8proc.h>

namespace tarnwick::text {
namespace {

// ASCII and Latin-1 spaces are tested directly; categories Zs, Zl and Zp cover the rest, such as
// U+2003 or U+2028.
bool isSpace(utf8proc_int32_t cp) {
  if (cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0x85 || cp == 0xA0) return true;
  if (cp < 0x80) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

// Length of the code point at the start of `s` if it is white space, else 0.
size_t spaceAt(std::string_view s) {
  utf8proc_int32_t cp;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &cp);
  // An invalid byte (n <= 0) counts as not space, so trimming stops at broken UTF-8.
  return n > 0 && isSpace(cp) ? static_cast<size_t>(n) : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceAt(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last code point (at most 4 bytes).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    std::string_view last = s.substr(start);
    // The tail must be exactly one space code point; a broken sequence or a non-space character
    // ends trimming.
    if (spaceAt(last) != last.size()) break;
    s.remove_suffix(last.size());
  }
  return s;
}

std::string queryEscape(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Unreserved characters stay, a space becomes '+', and every other byte becomes upper-case
    // %XX: "a b&c" gives "a+b%26c".
    if (((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentUnescape(std::string_view s, bool plusIsSpace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else if (s[i] == '%') {
      // A '%' needs two hex digits after it: "%2" at the end or "%zz" gives nullopt rather than a
      // partly decoded result.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace tarnwick::text
