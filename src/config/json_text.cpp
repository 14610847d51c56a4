/*
 * Writes `s` as a quoted JSON literal in one pass: ASCII bytes go through a switch, and each
 * multibyte sequence is decoded with utf8proc only to catch invalid bytes and U+2028/U+2029,
 * otherwise copied through unchanged.
 */
#include "config/json_text.h"

#include <utf8proc.h>

namespace tarnwick::config {

void appendJSONString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  auto u4 = [&](unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 15];
  };
  out += '"';
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          u4(c);
          break;
        default:
          if (c < 0x20)
            u4(c);
          else
            out += static_cast<char>(c);
      }
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      u4(0xfffd);
      ++p;
      --left;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029)
      u4(static_cast<unsigned>(cp));
    else
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= n;
  }
  out += '"';
}

}  // namespace tarnwick::config
