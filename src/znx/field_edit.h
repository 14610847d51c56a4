#pragma once
// Changing fields in a document's text: describing the field under the
// cursor (`FieldAt`), writing a field from its description (`FormatField`),
// filling a whole form at once (`FillFields`) and making a value safe to
// stand inside a field (`MaskFieldValue`).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "znx/fields.h"

namespace tarnwick::znx {

struct FieldSpec {
  std::string kind;  // "text", "pattern", "check", "multiline", "signature"
  std::string name;
  int64_t chars = 0;
  int64_t rows = 0;
  bool fillPage = false;
  std::string pattern;
  std::string value;
  bool checked = false;
  std::string role;
  std::string tooltip;

  // {"kind", "name", then the other members only when set}
  Json toJson() const;
  // Reads the page's record; members of the wrong type count as empty.
  static FieldSpec fromJson(const Json& j);
};

struct FieldEdit {
  bool ok = false;
  FieldSpec spec;
  int64_t line = 0;
  int64_t col = 0;
  int64_t endLine = 0;
  int64_t endCol = 0;
  // {"ok", "spec", "line", "col", "endLine", "endCol"}
  Json toJson() const;
};

struct FillResult {
  std::string text;
  std::vector<std::string> filled;  // names of the fields written
};

FieldEdit FieldAt(std::string_view text, int64_t line, int64_t col);
Result<std::string> FormatField(const FieldSpec& spec);
FillResult FillFields(std::string_view text, const std::map<std::string, std::string>& values);
std::string MaskFieldValue(std::string_view value);

// Internal steps, open for tests.
size_t offsetOf(std::string_view text, int64_t line, int64_t col);
FieldSpec specOf(const Field& field, bool withTooltip);
std::string textLine(std::string_view value, int64_t width);
std::string maskPattern(std::string_view pattern);
std::string oneLine(std::string_view text);
bool truthy(std::string_view value);
std::string fillText(std::string_view body, std::string_view value);

}  // namespace tarnwick::znx
