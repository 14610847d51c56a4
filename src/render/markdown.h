#pragma once
// Markdown to (unsanitised) HTML on cmark-gfm: the GFM extensions,
// footnotes, the typographer with guillemets, emoji shortcodes, inline and
// display math, front matter, heading identifiers and attributes, alerts,
// the raw-HTML policy and code highlighting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "render/header_block.h"

namespace tarnwick::render {

// A front matter block the YAML reader refused: shown as written, never read.
struct UnreadFrontMatter {
  std::string yaml;
  std::string message;  // where (in the whole document) and why
};

struct Conversion {
  std::string html;
  // Absent without a front matter block, and when the block was refused.
  std::optional<MetaMapping> frontMatter;
  std::optional<UnreadFrontMatter> unreadFrontMatter;
};

// `source` has been through splitOneLineDisplayMath already.
Result<Conversion> convertMarkdown(std::string_view source);

// The raw-HTML writer: what of an HTML block, or of one piece of inline raw
// HTML, reaches the output (page breaks and named anchors only).
std::string renderHTMLBlock(std::string_view block);
std::string renderRawHTML(std::string_view raw);

// The source with a leading YAML front matter block blanked out (its lines
// kept as empty lines, so later line numbers stay right), and the YAML.
struct FrontMatterSplit {
  std::string text;
  std::optional<std::string> yaml;
  int64_t yamlLine = 0;  // 1-based line of the YAML's first line in the source
};
FrontMatterSplit splitFrontMatter(std::string_view source);

// `$$` display blocks rewritten as fenced blocks the writer turns into
// display formulas; other lines unchanged.
std::string fenceDisplayMath(std::string_view text);

// Tables of very many columns taken out of the text before parsing: each is
// written here (its cells' Markdown converted) and replaced by a placeholder
// HTML block line starting with `marker`, which the writer swaps back.
std::string extractWideTables(std::string_view text, std::string& marker, std::vector<std::string>& tables);

}  // namespace tarnwick::render
