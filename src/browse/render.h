#pragma once
// Browsed documents and folder pages as HTML, and the repair of Markdown
// whose line breaks were lost when it was pasted from elsewhere.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "browse/root.h"
#include "platform/json.h"
#include "platform/result.h"
#include "render/renderer.h"

namespace tarnwick::browse {

struct BrowseDoc {
  std::string title;
  std::string html;
  int64_t size = 0;      // bytes of the file; 0 for a folder page
  std::string modified;  // RFC 3339 local time; empty for a folder page
  // {"title", "html", "size", "modified"}
  Json toJson() const;
};

struct Rendered {
  std::string title;
  std::string html;
};

// The text of a document and the absolute path it was read from.
struct ReadResult {
  std::string text;
  std::string abs;
};
Result<ReadResult> ReadDoc(const Root& root, std::string_view relPath);

Result<Rendered> RenderDoc(const Root& root, const render::Renderer& renderer, std::string_view relPath,
                           std::string_view theme);
// The folder's index.md, or a generated list of its documents.
Result<Rendered> RenderDir(const Root& root, const render::Renderer& renderer, std::string_view relPath,
                           std::string_view theme);
Result<BrowseDoc> BrowseRender(const render::Renderer& renderer, std::string_view root, std::string_view path,
                               std::string_view theme);

// Never fails: a renderer failure becomes a fixed error paragraph.
std::string renderMarkdownToHTML(const render::Renderer& renderer, std::string_view text, std::string_view theme);

std::string normalizePastedMarkdown(std::string_view text);
std::string normalizeProseLine(std::string_view line);
std::string renderVDir(const std::vector<TOCEntry>& entries);

// Links and images of a rendered document made to work inside the browse
// window: documents navigate by `data-md`, local files go through the raw
// route, web links open outside, and broken ones say why.
std::string rewriteMarkdownLinks(const Root& root, std::string_view html, std::string_view docPath);

struct LinkTarget {
  std::string kind;  // "keep", "broken", "file", "md"
  std::string path;
  bool image = false;
  std::string reason;
  // {"kind", "path"?, "image"?, "reason"?}
  Json toJson() const;
};
std::map<std::string, LinkTarget> ResolveLinks(const Root& root, std::string_view docPath,
                                               const std::vector<std::string>& links);
Result<std::map<std::string, LinkTarget>> BrowseLinks(std::string_view root, std::string_view docPath,
                                                      const std::vector<std::string>& links);

// Classification of one link.
bool isWebExternal(std::string_view href);
// Whether `href` names a file of the root, and the name without its
// fragment and query.
std::pair<bool, std::string> classifyTarget(std::string_view href);
// The target relative to the root, resolved against the document's folder;
// empty when it leaves the root.
std::string resolveDocTarget(std::string_view docPath, std::string_view target);
bool isViewableImage(std::string_view path);
std::string slugifyAnchor(std::string_view text);

// "/raw?path=…": the route the page maps onto the local-resource route.
std::string rawRoute(std::string_view rel);

}  // namespace tarnwick::browse
