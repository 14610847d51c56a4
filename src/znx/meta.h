#pragma once
// A document's identity: the legacy header lines in the body
// (‹**Dokumenten-ID:** …›), their merge with the front matter into `Meta`,
// and the `DocumentInfo` record of the page's document panel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "znx/frontmatter.h"
#include "znx/signature.h"

namespace tarnwick::znx {

struct Header {
  std::string title;
  std::string refNo;
  std::string version;
  std::string validFrom;
  std::string kind;       // KindFromRef(refNo)
  int64_t refNoLine = 0;  // 1-based lines of the text; 0 when not found
  int64_t versionLine = 0;
  int64_t validFromLine = 0;
  int64_t titleLine = 0;
};

// The bold header labels in the first 40 lines of the body.
Header ParseHeader(std::string_view text);

struct Meta {
  std::string refNo;
  std::string version;
  std::string title;
  std::string kind;
  std::string refNoSource;    // "frontmatter", "header" or empty
  std::string versionSource;  // likewise

  // `title`, `doc_id` and `version` by their variable names; empty otherwise.
  std::string value(std::string_view name) const;
};

// Front matter first, legacy header second.
Meta DocumentMeta(std::string_view text);
// The same from a front matter and a header already read.
Meta metaOf(const FrontMatter& fm, const Header& header);

struct DocumentInfo {
  std::string refNo;
  std::string kind;
  std::string kindLabel;
  std::string version;
  std::string title;
  std::string description;
  std::optional<std::vector<std::string>> eventKinds;  // null before analysis
  bool eventKindsSet = false;
  int64_t fields = 0;
  int64_t prefillFields = 0;
  int64_t fieldErrors = 0;
  bool headerInBody = false;
  std::optional<Signature> signature;
  // {"refNo", "kind", "kindLabel", "version", "title", "description",
  //  "eventKinds", "eventKindsSet", "fields", "prefillFields", "fieldErrors",
  //  "headerInBody", "signature"}
  Json toJson() const;
};

}  // namespace tarnwick::znx
