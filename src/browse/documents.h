#pragma once
// The register of controlled documents below a browse root, and the source
// view of one document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/root.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::browse {

struct DocumentInfo {
  std::string path;
  std::string refNo;
  std::string kind;
  std::string kindLabel;
  std::string version;
  std::string title;
  int64_t fields = 0;
  int64_t errors = 0;
  int64_t warnings = 0;
  bool nameMismatch = false;
  // {"path", "refNo", "kind", "kindLabel", "version", "title", "fields",
  //  "errors", "warnings", "nameMismatch"}
  Json toJson() const;
};
Json toJson(const std::vector<DocumentInfo>& docs);

// Every ZNX document below the root (the user's "_vorlagen" folder left
// out), with reference number first, then by path.
Result<std::vector<DocumentInfo>> Documents(const Root& root);
Result<std::vector<DocumentInfo>> BrowseDocuments(std::string_view root);

struct DocSource {
  std::string path;  // what was read: a folder's index.md
  std::string title;
  std::string source;
  int64_t size = 0;
  std::string modified;
  // {"path", "title", "source", "size", "modified"}
  Json toJson() const;
};

// nullopt for a folder without index.md.
Result<std::optional<DocSource>> Source(const Root& root, std::string_view path);
Result<std::optional<DocSource>> BrowseSource(std::string_view root, std::string_view path);

}  // namespace tarnwick::browse
