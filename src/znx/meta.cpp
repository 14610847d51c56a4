/*
 * Reads the legacy bold header items from the start of the body and merges them with the front
 * matter into Meta, taking each value from the front matter first. ParseHeader starts after any
 * front matter block, so its line numbers are those of the whole text. It scans at most 40 lines
 * with one regular expression and keeps the first accepted value per label. DocumentInfo is turned
 * into JSON here too.
 */
#include "znx/meta.h"

#include "znx/frontmatter.h"
#include "znx/kinds.h"
#include "znx/regex.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr size_t kHeaderLines = 40;

// A bold label, a colon inside or outside the bold, and the value up to a
// `|`, a line feed or a `*`. Read byte by byte, so invalid UTF-8 in a value
// does not cut it short.
const RE2& headerItem() {
  static const RE2 re(
      "\\*\\*\\s*(Titel|Dokumenten-ID|Dokument-ID|Version|Gültig ab)\\s*:\\s*\\*\\*\\s*([^|\\n*]*)",
      regexOptions(true));
  return re;
}

// Sets `value` and `line` at the first accepted occurrence.
void take(std::string& value, int64_t& line, std::string_view found, int64_t at) {
  // A non-zero line marks the value as taken, so later repeats of the same label are ignored.
  if (line != 0) return;
  value = std::string(found);
  line = at;
}

}  // namespace

Header ParseHeader(std::string_view text) {
  Header h;
  FrontMatterBlock block = frontMatterBlock(text);
  std::string_view body = block.found ? block.body : text;
  int64_t base = block.found ? block.bodyLine : 0;
  const RE2& re = headerItem();
  // An unusable pattern gives an empty header instead of a failure.
  if (!re.ok()) return h;
  size_t start = 0;
  for (size_t i = 0; i < kHeaderLines && start <= body.size(); ++i) {
    size_t nl = body.find('\n', start);
    std::string_view line =
        body.substr(start, nl == std::string_view::npos ? body.npos : nl - start);
    // After the last line, start moves past the size so the loop ends. A text that ends in a line
    // feed still reads the empty final line.
    start = nl == std::string_view::npos ? body.size() + 1 : nl + 1;
    // A `---` line ends the header only after the first line and once a reference number or
    // version was found. This keeps a later rule line from being read as part of the header.
    if (i > 0 && trimSpace(line) == "---" && (h.refNoLine != 0 || h.versionLine != 0)) break;
    int64_t lineNo = base + static_cast<int64_t>(i) + 1;
    re2::StringPiece input(line.data(), line.size());
    re2::StringPiece label, captured;
    // Several items may share one line, separated by `|`; FindAndConsume takes them left to right.
    while (RE2::FindAndConsume(&input, re, &label, &captured)) {
      std::string_view value = trimSpace(std::string_view(captured.data(), captured.size()));
      if (value.ends_with('\\')) value = trimSpace(value.substr(0, value.size() - 1));
      std::string_view name(label.data(), label.size());
      // `Gültig ab` is taken even when it is empty or a placeholder, unlike the other labels.
      if (name == "Gültig ab") {
        take(h.validFrom, h.validFromLine, value, lineNo);
        continue;
      }
      // Unfilled template placeholders are no values.
      if (value.empty() || value.starts_with('[') || value.find("{{") != std::string_view::npos)
        continue;
      if (name == "Titel")
        take(h.title, h.titleLine, value, lineNo);
      else if (name == "Version")
        take(h.version, h.versionLine, value, lineNo);
      else
        take(h.refNo, h.refNoLine, value, lineNo);
    }
  }
  // The kind follows the header's own number, not the number merged with the front matter.
  h.kind = KindFromRef(h.refNo);
  return h;
}

std::string Meta::value(std::string_view name) const {
  if (name == "title") return title;
  if (name == "doc_id") return refNo;
  if (name == "version") return version;
  return {};
}

Meta DocumentMeta(std::string_view text) { return metaOf(ParseFrontMatter(text), ParseHeader(text)); }

Meta metaOf(const FrontMatter& fm, const Header& header) {
  Meta m;
  if (!fm.docId.empty()) {
    m.refNo = fm.docId;
    m.refNoSource = "frontmatter";
  } else if (!header.refNo.empty()) {
    m.refNo = header.refNo;
    m.refNoSource = "header";
  }
  if (std::string_view v = trimSpace(fm.version); !v.empty()) {
    m.version = std::string(v);
    m.versionSource = "frontmatter";
  } else if (!header.version.empty()) {
    m.version = header.version;
    m.versionSource = "header";
  }
  m.title = fm.title.empty() ? header.title : fm.title;
  // The kind follows the chosen number, so a front matter doc_id decides the kind over a header
  // prefix.
  m.kind = KindFromRef(m.refNo);
  return m;
}

Json DocumentInfo::toJson() const {
  Json kinds = nullptr;
  // Unread event kinds become JSON null, which differs from an empty array.
  if (eventKinds) {
    kinds = Json::array();
    for (const std::string& k : *eventKinds) kinds.push_back(k);
  }
  return Json{{"refNo", refNo},
              {"kind", kind},
              {"kindLabel", kindLabel},
              {"version", version},
              {"title", title},
              {"description", description},
              {"eventKinds", std::move(kinds)},
              {"eventKindsSet", eventKindsSet},
              {"fields", fields},
              {"prefillFields", prefillFields},
              {"fieldErrors", fieldErrors},
              {"headerInBody", headerInBody},
              {"signature", signature ? signature->toJson() : Json(nullptr)}};
}

}  // namespace tarnwick::znx
