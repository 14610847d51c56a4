/*
 * Moves the legacy header items into the front matter. ParseHeader finds the lines that hold them,
 * and the values the front matter lacks become `key: scalar` lines. The items are cut from their
 * lines, and emptied lines are dropped. The new lines then go into the existing block, or into a
 * new block placed after any front signature.
 */
#include "znx/migrate.h"

#include <optional>
#include <vector>

#include "znx/frontmatter.h"
#include "znx/meta.h"
#include "znx/regex.h"
#include "znx/signature.h"
#include "znx/text.h"
#include "znx/yaml.h"

namespace tarnwick::znx {
namespace {

// A header item with its value and one following `|` with blanks.
const RE2& headerItemWithBar() {
  static const RE2 re(
      "\\*\\*\\s*(?:Titel|Dokumenten-ID|Dokument-ID|Version)\\s*:\\s*\\*\\*\\s*[^|\\n*]*(?:\\|\\s*)"
      "?",
      regexOptions(true));
  return re;
}

std::string yamlLine(std::string_view key, std::string_view value) {
  auto scalar = yaml::writeScalar(value);
  // If writeScalar fails, the key still gets an empty quoted value.
  return std::string(key) + ": " + (scalar ? *scalar : std::string("\"\""));
}

// Removes the header items from line `n` (1-based) of `lines`; the line
// goes when nothing but separators is left.
void stripHeaderItems(std::vector<std::optional<std::string>>& lines, int64_t n) {
  if (n < 1 || n > static_cast<int64_t>(lines.size())) return;
  std::optional<std::string>& line = lines[static_cast<size_t>(n - 1)];
  // Several items can share one line. The first call strips all of them, so later calls find
  // nothing, or find the line already gone.
  if (!line) return;
  RE2::GlobalReplace(&*line, headerItemWithBar(), "");
  // A line left with only blanks, bars, backslashes or carriage returns is dropped. Otherwise only
  // its outer blanks and bars are trimmed.
  if (trimChars(*line, " \t|\\\r").empty()) {
    line.reset();
  } else {
    *line = std::string(trimChars(*line, " |"));
  }
}

}  // namespace

size_t lineOffset(std::string_view text, int64_t n) {
  if (n <= 0) return 0;
  size_t at = 0;
  for (int64_t i = 0; i < n; ++i) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return text.size();
    at = nl + 1;
  }
  return at;
}

Migration MoveHeaderToFrontMatter(std::string_view text) {
  Header header = ParseHeader(text);
  if (header.refNoLine == 0 && header.versionLine == 0 && header.titleLine == 0)
    return {std::string(text), false};
  if (!headerItemWithBar().ok()) return {std::string(text), false};

  FrontMatter fm = ParseFrontMatter(text);
  std::vector<std::string> added;
  if (fm.docId.empty() && !header.refNo.empty()) added.push_back(yamlLine("doc_id", header.refNo));
  if (trimSpace(fm.version).empty() && !header.version.empty())
    added.push_back(yamlLine("version", header.version));
  if (fm.title.empty() && !header.title.empty()) added.push_back(yamlLine("title", header.title));

  std::vector<std::optional<std::string>> lines;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    lines.emplace_back(
        std::string(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // A line number of 0, meaning the item was not found, is passed along and rejected by
  // stripHeaderItems.
  for (int64_t n : {header.refNoLine, header.versionLine, header.titleLine})
    stripHeaderItems(lines, n);
  std::string joined;
  bool first = true;
  for (const auto& line : lines) {
    if (!line) continue;
    if (!first) joined += '\n';
    joined += *line;
    first = false;
  }
  // The text counts as changed even when the front matter already held every value, because the
  // items were removed from the body.
  if (added.empty()) return {std::move(joined), true};

  std::string block;
  for (const std::string& line : added) block += line + "\n";
  FrontMatterBlock existing = frontMatterBlock(joined);
  if (existing.found) {
    // The new keys go in at the start of the line lying yamlLine - 1 line feeds into the text,
    // which places them inside the existing block.
    joined.insert(lineOffset(joined, existing.yamlLine - 1), block);
    return {std::move(joined), true};
  }
  size_t at = skipFrontSignature(joined);
  std::string_view after = std::string_view(joined).substr(at);
  // Leading blank lines of the body are dropped, so the new block sits directly before the
  // content.
  after.remove_prefix(std::min(after.find_first_not_of("\r\n"), after.size()));
  std::string out = joined.substr(0, at) + "---\n" + block + "---\n" + std::string(after);
  return {std::move(out), true};
}

}  // namespace tarnwick::znx
