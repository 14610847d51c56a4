/*
 * Reads the `key: value` lines of a signature block into a map, unquoting values written as string
 * literals. `signatureFields` drops the CR of each CRLF, splits at LF, skips blank lines and
 * requires a colon and a non-empty key on every other line, plus indentation in the front form.
 * Each trimmed value goes to `unquote`, which accepts backtick, double-quoted and single-quoted
 * literals and hands each backslash sequence to `escape`. One malformed line makes the whole
 * result invalid and empty, while a value that does not unquote is kept as written.
 */
#include <optional>

#include "znx/signature.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

// Returns -1 for a non-hex byte, which makes the calling escape malformed.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One backslash escape at s[i] (the backslash), inside quotes `q`. Appends
// what it stands for and moves `i` past it; false when it is malformed.
// \x and octal escapes give bytes; \u and \U give characters.
bool escape(std::string_view s, size_t& i, char q, std::string& out) {
  // A backslash as the last byte of the literal has nothing to escape.
  if (i + 1 >= s.size()) return false;
  char c = s[i + 1];
  i += 2;
  switch (c) {
    case 'a':
      out += '\a';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'v':
      out += '\v';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '\'':
    case '"':
      // A quote may be escaped only inside literals delimited by that same quote, so \' inside "…"
      // is malformed.
      if (c != q) return false;
      out += c;
      return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (i + digits > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < digits; ++k) {
        int h = hexValue(s[i + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      i += digits;
      if (c == 'x') {
        // \x appends the byte as is, so a value above 0x7F gives a single non-UTF-8 byte.
        out += static_cast<char>(v);
      } else {
        // Code points above U+10FFFF and UTF-16 surrogates are refused before encoding.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        appendRune(out, v);
      }
      return true;
    }
    default:
      // An octal escape is exactly three digits, the first already read: \101 gives 65, while \400
      // gives 256 and is refused.
      if (c < '0' || c > '7') return false;
      if (i + 2 > s.size()) return false;
      uint32_t v = static_cast<uint32_t>(c - '0');
      for (size_t k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return false;
        v = v * 8 + static_cast<uint32_t>(d - '0');
      }
      if (v > 255) return false;
      i += 2;
      out += static_cast<char>(v);
      return true;
  }
}

// A value written as a string literal: "…" with backslash escapes, `…`
// taken literally, or one character in single quotes. nullopt for anything
// else, including a literal that does not unquote.
std::optional<std::string> unquote(std::string_view v) {
  // The opening and closing delimiter must be the same byte, and a one-byte value cannot be a
  // literal.
  if (v.size() < 2 || v.front() != v.back()) return std::nullopt;
  char q = v.front();
  std::string_view inner = v.substr(1, v.size() - 2);
  if (q == '`') {
    // Backtick literals have no escapes, so a backtick inside cannot be written.
    if (inner.find('`') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }
  if (q != '"' && q != '\'') return std::nullopt;
  std::string out;
  size_t chars = 0;
  // `chars` counts one per escape or per character and is used only for the single-quote rule.
  for (size_t i = 0; i < inner.size(); ++chars) {
    char c = inner[i];
    // An unescaped delimiter inside means the value is more than one literal: "a"b" does not
    // unquote.
    if (c == q || c == '\n') return std::nullopt;
    if (c == '\\') {
      if (!escape(inner, i, q, out)) return std::nullopt;
    } else {
      size_t n = decodeRune(inner, i).size;
      out.append(inner.substr(i, n));
      i += n;
    }
  }
  // Single quotes hold exactly one character, so 'ab' stays as written, quotes included.
  if (q == '\'' && chars != 1) return std::nullopt;
  return out;
}

}  // namespace

SignatureFields signatureFields(std::string_view blockText, bool front) {
  SignatureFields result;
  std::string text;
  text.reserve(blockText.size());
  // Only a CR directly before LF is dropped; a lone CR stays in the text.
  for (size_t i = 0; i < blockText.size(); ++i)
    if (!(blockText[i] == '\r' && i + 1 < blockText.size() && blockText[i + 1] == '\n'))
      text.push_back(blockText[i]);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without LF empties `rest` and ends the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (trimSpace(line).empty()) continue;
    // In the front form every field line sits indented under `signature:`; an unindented line
    // invalidates the block.
    if (front && !line.starts_with(' ') && !line.starts_with('\t')) return {};
    size_t colon = line.find(':');
    // Returning `{}` discards any fields already read and leaves `valid` false.
    if (colon == std::string_view::npos) return {};
    std::string_view key = trimSpace(line.substr(0, colon));
    if (key.empty()) return {};
    std::string_view value = trimSpace(line.substr(colon + 1));
    std::optional<std::string> unquoted = unquote(value);
    // A value that does not unquote is kept trimmed as written; a repeated key keeps its last
    // value.
    result.fields[std::string(key)] = unquoted ? std::move(*unquoted) : std::string(value);
  }
  // A block of only blank lines yields no keys and so is invalid.
  result.valid = !result.fields.empty();
  if (!result.valid) result.fields.clear();
  return result;
}

}  // namespace tarnwick::znx
