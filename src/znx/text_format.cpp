/*
 * Implements the quoting verb and the message formatter declared in text.h. quote decodes the text
 * character by character and writes each one as an escaped invalid byte, an escaped quote or
 * backslash, its original bytes, or a control or hex escape. formatMessage copies the template and
 * takes arguments left to right, one per recognised verb, handing %q to quote and %c and %04X to
 * appendRune and appendHex.
 */
#include <cstdint>
#include <string>

#include "znx/text.h"

namespace tarnwick::znx {
namespace {

// Digits are produced lowest first and written out in reverse. The padding zeros are added before
// the reversal, so they end up leading. Example: 0xE9 with four digits gives "00e9".
void appendHex(std::string& out, uint64_t v, int minDigits, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[20];
  int n = 0;
  do {
    buf[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < minDigits) buf[n++] = '0';
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    // An invalid byte is written as its byte value in lower-case hex; for example, a stray 0xFF
    // gives \xff.
    if (r.cp == kReplacementChar && r.size == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2, false);
    } else if (r.cp == '"' || r.cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.cp));
    } else if (isPrintable(r.cp)) {
      out.append(s.substr(i, r.size));
    } else {
      switch (r.cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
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
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.cp < 0x80) {
            out += "\\x";
            appendHex(out, r.cp, 2, false);
          } else if (r.cp < 0x10000) {
            out += "\\u";
            appendHex(out, r.cp, 4, false);
          } else {
            out += "\\U";
            appendHex(out, r.cp, 8, false);
          }
      }
    }
    i += r.size;
  }
  out.push_back('"');
  return out;
}

std::string formatMessage(std::string_view tmpl, std::initializer_list<MessageArg> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    // A '%' as the last byte has no verb and is copied literally.
    if (c != '%' || i + 1 >= tmpl.size()) {
      out.push_back(c);
      continue;
    }
    std::string_view verb = tmpl.substr(i + 1, 1);
    if (tmpl.substr(i + 1, 3) == "04X") verb = tmpl.substr(i + 1, 3);
    if (verb == "%") {
      out.push_back('%');
      ++i;
      continue;
    }
    bool known = verb == "s" || verb == "q" || verb == "d" || verb == "c" || verb == "04X";
    // An unknown verb, or one with no argument left, copies only the '%'. The verb's letters then
    // follow as ordinary text, and no argument is used up; for example, "%x" stays "%x".
    if (!known || next == args.end()) {
      out.push_back(c);
      continue;
    }
    const MessageArg& arg = *next++;
    const auto* text = std::get_if<std::string_view>(&arg.value);
    const auto* number = std::get_if<int64_t>(&arg.value);
    // Every verb accepts both kinds of argument: a number given to %s or %q is written in decimal,
    // and a text given to %d, %c or %04X is inserted unchanged.
    if (verb == "s") {
      out += text ? *text : std::to_string(*number);
    } else if (verb == "q") {
      out += quote(text ? *text : std::to_string(*number));
    } else if (verb == "d") {
      out += number ? std::to_string(*number) : std::string(*text);
    } else if (verb == "c") {
      if (number)
        appendRune(out, static_cast<char32_t>(*number));
      else
        out += *text;
    } else {
      // A negative number is converted to uint64_t, so -1 prints sixteen F digits.
      if (number)
        appendHex(out, static_cast<uint64_t>(*number), 4, true);
      else
        out += *text;
    }
    i += verb.size();
  }
  return out;
}

}  // namespace tarnwick::znx
