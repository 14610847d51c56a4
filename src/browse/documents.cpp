/*
 * Builds the register of controlled documents below a browse root and the source view of a single
 * document. Documents takes the markdown files the root lists, runs describe on each in parallel,
 * keeps only files the ZNX analysis detects (the "_vorlagen/" folder left out) and sorts them.
 * Source resolves a path inside the root, turns a folder into its index.md, and returns the text
 * with its frontmatter kept as written and only the body normalised. The Browse functions open a
 * root from a path string first and then call the matching function.
 */
#include "browse/documents.h"

#include <algorithm>
#include <cerrno>

#include "browse/render.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "znx/analysis.h"
#include "znx/kinds.h"
#include "znx/text.h"

namespace tarnwick::browse {
namespace ph = paths::posix;

namespace {

// nullopt for a path RelativePath cannot place under the root, for files in the user's template
// folder, for unreadable files and for text the analysis does not detect.
std::optional<DocumentInfo> describe(const Root& root, const std::string& abs) {
  auto rel = RelativePath(root.dir(), abs);
  if (!rel) return std::nullopt;
  // The user's own templates are not controlled documents.
  if (rel->starts_with("_vorlagen/")) return std::nullopt;
  auto text = readRegularFile(abs);
  if (!text) return std::nullopt;
  znx::Analysis a = znx::Analyze(*text);
  if (!a.detected) return std::nullopt;
  DocumentInfo d;
  d.path = *rel;
  d.refNo = a.document.refNo;
  d.kind = a.document.kind;
  d.kindLabel = znx::KindLabel(d.kind);
  d.version = a.document.version;
  d.title = a.document.title;
  if (d.title.empty()) {
    // Without a title in the document itself, the title is taken from the text, with the file name
    // as the fallback passed in.
    auto t = ExtractTitleFromText(*text, ph::base(abs));
    if (t) d.title = *t;
  }
  if (!d.refNo.empty()) {
    std::string name = ph::base(abs);
    // The file name without its extension, e.g. "ab-7" from "ab-7.md".
    std::string stem = name.substr(0, name.size() - ph::ext(name).size());
    // Comparison without regard to case: a file "ab-7.md" with reference number "AB-7" gives
    // false.
    d.nameMismatch = znx::toLower(znx::toUpper(stem)) != znx::toLower(znx::toUpper(d.refNo));
  }
  d.fields = static_cast<int64_t>(a.fields.size());
  for (const auto& diag : a.diagnostics) {
    // Only the severities "error" and "warning" are counted; any other is ignored.
    if (diag.severity == "error") ++d.errors;
    if (diag.severity == "warning") ++d.warnings;
  }
  return d;
}

}  // namespace

Json DocumentInfo::toJson() const {
  return Json{{"path", path},     {"refNo", refNo},   {"kind", kind},         {"kindLabel", kindLabel},
              {"version", version}, {"title", title}, {"fields", fields},     {"errors", errors},
              {"warnings", warnings}, {"nameMismatch", nameMismatch}};
}

Json toJson(const std::vector<DocumentInfo>& docs) {
  Json a = Json::array();
  for (const auto& d : docs) a.push_back(d.toJson());
  return a;
}

Result<std::vector<DocumentInfo>> Documents(const Root& root) {
  Root::Files files = root.GetMarkdownFiles();
  if (files.failure) return std::unexpected(*files.failure);
  // Reading and checking dominate; both cores share the files.
  std::vector<std::optional<DocumentInfo>> found(files.paths.size());
  forEachParallel(files.paths.size(), [&](size_t i) { found[i] = describe(root, files.paths[i]); });

  std::vector<DocumentInfo> docs;
  for (auto& d : found)
    if (d) docs.push_back(std::move(*d));
  // Documents with a reference number come first, then by reference number, then by path: "" sorts
  // after "A", and two "A" documents are ordered by path.
  std::stable_sort(docs.begin(), docs.end(), [](const DocumentInfo& a, const DocumentInfo& b) {
    if (a.refNo.empty() != b.refNo.empty()) return !a.refNo.empty();
    if (a.refNo != b.refNo) return a.refNo < b.refNo;
    return a.path < b.path;
  });
  return docs;
}

Result<std::vector<DocumentInfo>> BrowseDocuments(std::string_view rootPath) {
  auto root = NewRoot(rootPath);
  if (!root) return std::unexpected(root.error());
  return Documents(*root);
}

Json DocSource::toJson() const {
  return Json{{"path", path}, {"title", title}, {"source", source}, {"size", size}, {"modified", modified}};
}

Result<std::optional<DocSource>> Source(const Root& root, std::string_view pathIn) {
  std::string path = toSlash(pathIn);
  auto abs = root.Resolve(path);
  if (!abs) return std::unexpected(abs.error());
  auto info = examine(*abs);
  // errno is read at once after examine fails, before any other call can change it.
  if (!info) return fail("stat " + *abs + ": " + fs::errnoText(errno));
  if (info->isDir) {
    // A folder without index.md is not an error: the result is an empty optional.
    if (!fileExists(*abs, "index.md")) return std::optional<DocSource>{};
    path = ph::join(path, "index.md");
    abs = root.Resolve(path);
    if (!abs) return std::unexpected(abs.error());
    info = examine(*abs);
    if (!info) return fail("stat " + *abs + ": " + fs::errnoText(errno));
  }
  // Checked after the folder redirect and lower-cased, so "README.MD" passes and any other
  // extension fails.
  if (znx::toLower(ph::ext(path)) != ".md") return fail("invalid argument");
  if (!info->isRegular) return fail("not a regular file: " + path);
  auto doc = ReadDoc(root, path);
  if (!doc) return std::unexpected(doc.error());
  auto title = ExtractTitleFromText(doc->text, ph::base(doc->abs));
  std::string_view body = stripFrontmatter(doc->text);
  DocSource s;
  s.path = path;
  s.title = title ? *title : "";
  // The frontmatter is the part of the text before the body (text length minus body length) and is
  // copied unchanged; only the body is normalised.
  s.source = doc->text.substr(0, doc->text.size() - body.size()) + normalizePastedMarkdown(body);
  s.size = info->size;
  s.modified = rfc3339Local(info->modified);
  return std::optional<DocSource>(std::move(s));
}

Result<std::optional<DocSource>> BrowseSource(std::string_view rootPath, std::string_view path) {
  auto root = NewRoot(rootPath);
  if (!root) return std::unexpected(root.error());
  return Source(*root, path);
}

}  // namespace tarnwick::browse
