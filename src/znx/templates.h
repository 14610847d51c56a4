#pragma once
// Templates for new documents: the JSON description of a template and its
// Markdown body, reading and checking the template folders (every problem
// in German), the built-in set and its one-time copy into the
// application's template folder, and rendering a template with the user's
// answers into a new document.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "znx/diagnostic.h"

namespace tarnwick::znx {

// One input of a template, as its description writes it. Optional members
// are absent (nullopt / null) when the description leaves them out.
struct TemplateField {
  std::string id;
  std::string label;
  std::string type;  // as written ("hour" included)
  bool required = false;
  Json defaultValue;  // null when absent
  std::string help;
  std::string placeholder;
  Json options;  // null when absent; a list or the name of a shared list
  std::string prefix;
  std::string area;
  std::optional<double> min, max, step;
  std::string format;
  bool multiple = false;
  std::string target;
};

// The content of `<id>.json`.
struct TemplateSchema {
  std::string schema;  // "$schema"
  std::string name;
  std::string description;
  std::string body;
  std::string file;
  std::string category;
  std::vector<TemplateField> fields;
};

// Decodes one description; unknown keys and wrong types fail with the
// reader's message.
Result<TemplateSchema> decodeTemplateSchema(std::string_view json);

// A field as the page receives it: the description's keys plus the values
// to choose from and the default as the dialog shows it.
struct TemplateInput {
  TemplateField field;  // type "hour" already written as "time"
  std::vector<std::string> optionList;
  std::vector<std::string> optionLabels;
  std::string defaultValue;
  Json toJson() const;
};

struct DocumentRef {
  std::string refNo;
  std::string title;
  // {"refNo", "title"}
  Json toJson() const;
};

struct RenderResult {
  std::string content;
  std::string fileName;
  std::map<std::string, std::string> fieldErrors;
  std::vector<Diagnostic> diagnostics;
  // {"content", "fileName", "fieldErrors", "diagnostics"}
  Json toJson() const;
};

struct TemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string source;    // "builtin" or the folder read
  std::string category;  // "znx", "general", or empty when unreadable
  std::vector<TemplateInput> fields;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  // Not sent to the page.
  std::optional<TemplateSchema> schema;
  std::string bodyText;
  std::map<std::string, std::string> titles;  // reference number -> title

  // {"id", "name", "description", "source", "category", "fields",
  //  "problems", "warnings"}
  Json toJson() const;
  // A copy that offers `documents` to its `docref` fields.
  TemplateInfo WithDocuments(const std::vector<DocumentRef>& documents) const;
  // The new document from the user's answers.
  RenderResult Render(const Json& answers) const;
};

Json toJson(const std::vector<TemplateInfo>& list);

// Built-in templates first (when asked), then each non-empty folder in
// order; a later template replaces an earlier one with the same id. ZNX
// templates first, then by name.
std::vector<TemplateInfo> LoadTemplatesFrom(bool includeBuiltin,
                                            const std::vector<std::string>& folders);

// Copies the built-in templates into `folder` once: files already there,
// and files the record says were copied before, are never written again.
// The names written; on failure, the failure and the names written so far.
struct SeedResult {
  std::vector<std::string> written;
  std::optional<Error> failure;
};
SeedResult SeedTemplates(const std::string& folder);

// The record file of the seeding.
inline constexpr std::string_view kSeedRecordFile = ".znx-vorlagen.json";

// Internal steps, open for tests.
std::vector<TemplateInfo> loadFrom(const std::string& folder, const std::string& source);
std::vector<std::string> optionList(const Json& options);
std::string defaultString(const Json& value);
// Text as is, true/false, numbers shortest with exponent from 1e+06 / below 1e-04.
std::string plainTextOf(const Json& value);
// Numbers as the shortest decimal that reads back, never with exponent.
std::string shortestDecimal(double value);
std::string yamlScalar(std::string_view text);
std::string sanitizeFileName(std::string_view name);
// A date as TT.MM.JJJJ, T.M.JJJJ or JJJJ-MM-TT that exists.
bool parseDate(std::string_view text, int& year, int& month, int& day);

}  // namespace tarnwick::znx
