#include "znx/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>

#include "znx/regex.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

struct BlockMatch {
  size_t start = 0;        // the marker, or the opening `---`
  size_t end = 0;          // just after `-->`, or after the closing `---` line
  std::string_view lines;  // the field lines
};

int64_t lineFeeds(std::string_view text, size_t end) {
  return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

// Both patterns are matched for their whole extent only, which the regular
// expression engine finds in one linear scan; asking it for the inner group
// as well would make it step through the whole block a second, slower way.
// The field lines are then cut out by hand.
std::string_view wholeMatch(const RE2& re, std::string_view text, RE2::Anchor anchor) {
  re2::StringPiece whole;
  if (!re.ok() ||
      !re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), anchor, &whole, 1))
    return {};
  return std::string_view(whole.data(), whole.size());
}

// The end form: the leftmost marker line (`<!--znx-signature`, blanks, a
// line break) from which the text runs to a final `-->` followed by white
// space only; it counts only at the start of a line. Plain searches instead
// of a regular expression: the editor asks for this on every analysis, and
// the marker is rare while the text can be megabytes long.
std::optional<BlockMatch> endBlock(std::string_view text) {
  constexpr std::string_view kMarker = "<!--znx-signature";
  constexpr std::string_view kSpace = "\t\n\f\r ";
  size_t last = text.find_last_not_of(kSpace);
  if (last == std::string_view::npos || last < 2 || text.substr(last - 2, 3) != "-->")
    return std::nullopt;
  const size_t arrow = last - 2;
  BlockMatch m;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(kMarker, from);
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + kMarker.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') {
      if (i + 1 > arrow) return std::nullopt;
      m.start = at;
      break;
    }
    from = at + 1;
  }
  if (m.start > 0 && text[m.start - 1] != '\n') return std::nullopt;
  m.end = last + 1;
  size_t linesStart = text.find('\n', m.start) + 1;  // after the marker line
  m.lines = text.substr(linesStart, m.end - 3 - linesStart);
  if (!signatureFields(m.lines, false).valid) return std::nullopt;
  return m;
}

// The front form: `---`, `signature:`, indented field lines, `---`.
std::optional<BlockMatch> frontBlock(std::string_view text) {
  static const RE2 re("(?s)\\A---\\r?\\n(.*?)\\r?\\n---\\r?\\n", regexOptions(true));
  std::string_view whole = wholeMatch(re, text, RE2::ANCHOR_START);
  if (whole.data() == nullptr) return std::nullopt;
  // The inner text lies between the opening line and the line break before
  // the closing `---`; a carriage return there belongs to the line break.
  size_t innerStart = text[3] == '\r' ? 5 : 4;
  size_t closing = whole.size() - (whole.ends_with("\r\n") ? 5 : 4);  // the closing `---`
  size_t innerEnd = closing - 1;                                      // its line feed
  if (innerEnd > innerStart && text[innerEnd - 1] == '\r') --innerEnd;
  std::string_view inner = text.substr(innerStart, innerEnd - innerStart);
  size_t nl = inner.find('\n');
  if (trimSpace(inner.substr(0, nl)) != "signature:") return std::nullopt;
  BlockMatch m;
  m.end = whole.size();
  m.lines = nl == std::string_view::npos ? std::string_view() : inner.substr(nl + 1);
  if (!signatureFields(m.lines, true).valid) return std::nullopt;
  return m;
}

std::string fieldOr(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::string Signature::signedBy() const { return fieldOr(fields, "signed_by"); }
std::string Signature::signedAt() const { return fieldOr(fields, "signed_at"); }
std::string Signature::meaning() const { return fieldOr(fields, "meaning"); }

Json Signature::toJson() const {
  Json f = Json::object();
  for (const auto& [key, value] : fields) f[key] = value;
  return Json{{"form", form}, {"fields", f}, {"line", line}, {"endLine", endLine}};
}

Json SignatureState::toJson() const {
  return Json{
      {"signed", isSigned}, {"intact", intact}, {"signedBy", signedBy}, {"signedAt", signedAt}};
}

SignatureSplit SplitSignature(std::string_view text) {
  if (auto m = endBlock(text)) {
    Signature s{"end", signatureFields(m->lines, false).fields, 1 + lineFeeds(text, m->start),
                1 + lineFeeds(text, m->end)};
    return {std::move(s), text.substr(0, m->start)};
  }
  if (auto m = frontBlock(text)) {
    Signature s{"front", signatureFields(m->lines, true).fields, 1, lineFeeds(text, m->end)};
    return {std::move(s), text.substr(m->end)};
  }
  return {std::nullopt, text};
}

std::string RemoveSignature(std::string_view text) {
  return std::string(SplitSignature(text).rest);
}

SignatureState CheckSignature(std::string_view text) {
  SignatureSplit split = SplitSignature(text);
  SignatureState state;
  if (!split.signature) return state;
  state.isSigned = true;
  state.signedBy = split.signature->signedBy();
  state.signedAt = split.signature->signedAt();
  std::string written = fieldOr(split.signature->fields, "sha256");
  state.intact = equalIgnoringAsciiCase(sha256Hex(split.rest), trimSpace(written));
  return state;
}

size_t skipFrontSignature(std::string_view text) {
  auto m = frontBlock(text);
  return m ? m->end : 0;
}

size_t endSignatureAt(std::string_view text) {
  auto m = endBlock(text);
  return m ? m->start : text.size();
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace tarnwick::znx
