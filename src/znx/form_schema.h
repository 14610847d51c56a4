#pragma once
// A form's fields as the fill panel shows them: each with a label found in
// the text around it, the heading it stands under and the list item it
// belongs to.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarnwick::znx {

struct FormField {
  std::string name;
  bool named = false;
  std::string kind;  // "check", "text", "multiline", "signature"
  std::string label;
  std::string section;
  std::string group;
  std::string pattern;
  std::string tooltip;
  int64_t chars = 0;
  int64_t rows = 0;
  std::string role;
  bool prefill = false;
  std::string value;
  int64_t line = 0;
  // {"name", "named", "kind", "label", then "section", "group", "pattern",
  //  "tooltip", "chars", "rows", "role" when set, "prefill", "value", "line"}
  Json toJson() const;
};

Json toJson(const std::vector<FormField>& fields);

std::vector<FormField> FormSchema(std::string_view text);

// Internal steps, open for tests.
std::string plainText(std::string_view text);
std::string labelText(std::string_view text);
std::string shortLabel(std::string_view text);
std::vector<std::string> tableCells(std::string_view row);

}  // namespace tarnwick::znx
