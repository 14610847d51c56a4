/*
 * Finds the YAML front matter between `---` lines at the top of a text and decodes the keys the
 * program reads from it. frontMatterBlock locates the block after any front signature and keeps
 * line numbers relative to the whole text. parseFrontMatter parses the block's YAML and decodes
 * the known keys through decode, decodeText and decodeList. It reports a parse error at its line
 * in the whole text.
 */
#include "znx/frontmatter.h"

#include <algorithm>

#include "znx/regex.h"
#include "znx/signature.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutTrailingCR(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The value of a text key: a scalar (null reads as empty); anything else
// makes the whole record undecodable.
bool decodeText(const yaml::Document& doc, yaml::NodeId id, std::string& out) {
  const yaml::Node& n = doc.resolve(id);
  if (n.kind != yaml::NodeKind::scalar) return false;
  out = n.isNull() ? std::string() : n.text;
  return true;
}

// Null gives an empty list, and every item must be a scalar. Items are appended, so a repeated key
// adds to the list.
bool decodeList(const yaml::Document& doc, yaml::NodeId id, std::vector<std::string>& out) {
  const yaml::Node& n = doc.resolve(id);
  if (n.isNull()) return true;
  if (n.kind != yaml::NodeKind::sequence) return false;
  for (yaml::NodeId item : n.children) {
    std::string text;
    if (!decodeText(doc, item, text)) return false;
    out.push_back(std::move(text));
  }
  return true;
}

bool decode(const yaml::Document& doc, FrontMatter& out) {
  const yaml::Node& root = doc.resolve(doc.root);
  if (root.isNull()) return true;
  if (root.kind != yaml::NodeKind::mapping) return false;
  for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
    const yaml::Node& key = doc.resolve(root.children[i]);
    // Keys that are not scalars, and unknown keys, are skipped; a known key whose value has the
    // wrong shape fails the whole decode.
    if (key.kind != yaml::NodeKind::scalar) continue;
    yaml::NodeId value = root.children[i + 1];
    bool ok = true;
    if (key.text == "doc_id")
      ok = decodeText(doc, value, out.docId);
    else if (key.text == "title")
      ok = decodeText(doc, value, out.title);
    else if (key.text == "version")
      ok = decodeText(doc, value, out.version);
    else if (key.text == "description")
      ok = decodeText(doc, value, out.description);
    else if (key.text == "event_kinds")
      ok = decodeList(doc, value, out.eventKinds);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

FrontMatterBlock frontMatterBlock(std::string_view text) {
  FrontMatterBlock block;
  size_t start = skipFrontSignature(text);
  // `count` is the number of lines the signature takes before the front matter, used to number
  // lines in the whole text.
  auto count = static_cast<int64_t>(std::count(text.begin(), text.begin() + start, '\n'));
  std::string_view rest = text.substr(start);
  block.body = rest;
  block.bodyLine = count;

  // A byte order mark may come before the opening `---`, and CRs after it are ignored. Anything
  // else on that line means there is no front matter.
  size_t first = rest.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  size_t nl = rest.find('\n', first);
  std::string_view opening =
      rest.substr(first, nl == std::string_view::npos ? rest.npos : nl - first);
  if (withoutTrailingCR(opening) != "---") return block;

  size_t lineStart = nl == std::string_view::npos ? rest.size() + 1 : nl + 1;
  // `lineStart <= size` lets an empty last line after a final newline be checked too. Example:
  // "---\na: 1\n---\n\nBody" closes at i = 2 and gives yaml "a: 1", yamlLine 2 (1-based) and
  // bodyLine 4, the count of lines before "Body".
  for (int64_t i = 1; lineStart <= rest.size(); ++i) {
    size_t end = rest.find('\n', lineStart);
    std::string_view line =
        rest.substr(lineStart, end == std::string_view::npos ? rest.npos : end - lineStart);
    std::string_view bare = withoutTrailingCR(line);
    if (bare == "---" || bare == "...") {
      block.found = true;
      block.yaml = i == 1 ? std::string_view() : rest.substr(nl + 1, lineStart - 1 - (nl + 1));
      std::string_view body = rest.substr(end == std::string_view::npos ? rest.size() : end + 1);
      size_t skipped = std::min(body.find_first_not_of("\r\n"), body.size());
      auto removedLines = std::count(body.begin(), body.begin() + skipped, '\n');
      block.body = body.substr(skipped);
      block.yamlLine = count + 2;
      block.bodyLine = count + i + 1 + removedLines;
      return block;
    }
    if (end == std::string_view::npos) break;
    lineStart = end + 1;
  }
  // With no closing line, found stays false and the body is all the text after the signature.
  block.unclosed = true;
  return block;
}

bool hasEventKindsLine(std::string_view yaml) {
  // Tells whether `event_kinds:` is written at the start of a line, even with an empty value,
  // which decoding alone cannot tell apart from an absent key.
  static const RE2 re("(?m)^event_kinds\\s*:", regexOptions(true));
  return re.ok() && RE2::PartialMatch(yaml, re);
}

FrontMatterReading parseFrontMatter(std::string_view text) {
  FrontMatterReading out;
  FrontMatterBlock block = frontMatterBlock(text);
  out.body = block.body;
  if (!block.found) return out;
  auto parsed = yaml::parse(block.yaml);
  if (!parsed) {
    const yaml::ParseError& e = parsed.error();
    // e.line counts from the first YAML line, so yamlLine + e.line - 1 is its line in the whole
    // text.
    out.failure = Error{
        formatMessage("line %d, column %d: %s", {block.yamlLine + e.line - 1, e.col, e.message})};
    return out;
  }
  if (*parsed) {
    FrontMatter values;
    // Values are kept only when every known key decodes; otherwise they stay default while the
    // parsed document is still returned.
    if (decode(**parsed, values)) {
      values.docId = std::string(trimSpace(values.docId));
      out.values = std::move(values);
    }
    out.document = std::move(**parsed);
  }
  // Set even when decoding failed or the YAML was empty.
  out.values.eventKindsSet = hasEventKindsLine(block.yaml);
  return out;
}

FrontMatter ParseFrontMatter(std::string_view text) { return parseFrontMatter(text).values; }

}  // namespace tarnwick::znx
