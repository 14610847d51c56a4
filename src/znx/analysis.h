#pragma once
// The whole-document view of the ZNX model: whether a text is a ZNX
// document at all, every check with its German diagnostics, and the
// `Analysis` record the editor highlights and the panels show.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "znx/diagnostic.h"
#include "znx/meta.h"
#include "znx/vocabulary.h"

namespace tarnwick::znx {

// A field as the editor highlights it: from its `[@` to just after its `]`.
struct FieldSpan {
  int64_t line = 0;
  int64_t col = 0;
  int64_t endLine = 0;
  int64_t endCol = 0;
  std::string name;
  bool named = false;
  std::string kind;  // "check", "text", "multiline", "signature"
  std::string pattern;
  bool prefill = false;  // named, and the monitoring system fills it
  // {"line", "col", "endLine", "endCol", "name", "named", "kind", "pattern", "prefill"}
  Json toJson() const;
};

// A tooltip or fill-tip comment.
struct HintSpan {
  int64_t line = 0;
  int64_t col = 0;
  int64_t endLine = 0;
  int64_t endCol = 0;
  std::string kind;  // "tooltip" or "fill-hint"
  // {"line", "col", "endLine", "endCol", "kind"}
  Json toJson() const;
};

struct Analysis {
  bool detected = false;
  std::vector<Diagnostic> diagnostics;
  std::vector<FieldSpan> fields;
  std::vector<HintSpan> hints;
  const Lists* lists = &SharedLists();
  DocumentInfo document;
  // {"detected", "diagnostics", "fields", "hints", "lists", "document"};
  // the three lists are arrays even when empty.
  Json toJson() const;
};

// Whether `text` is a ZNX document: an identity, a signature block, an
// `event_kinds` line in a closed front matter, or any field or field error.
bool Detect(std::string_view text);

Analysis Analyze(std::string_view text);

// Every check, sorted by position; findings at the same position keep the
// order in which the checks ran. `headerChecks` adds the identity checks
// (reference number, its prefix, version, legacy "Gültig ab").
std::vector<Diagnostic> Check(std::string_view text, bool headerChecks);

// The sub-checks. The front matter check answers the line of each top-level
// key (lines of the whole text).
std::map<std::string, int64_t> checkFrontMatter(std::string_view text, const Report& report);
void checkVariables(std::string_view text, const Meta& meta, const Report& report);
void checkComments(std::string_view text, const Report& report);
void checkGlyphs(std::string_view text, const Report& report);

// Whether the PDF renderer's font can show `c`.
bool HasPDFGlyph(char32_t c);

// Names that belong to a template's input form: left in a document as
// ‹{{name}}›, they mean the template was not filled in.
bool isTemplateFieldName(std::string_view name);

}  // namespace tarnwick::znx
