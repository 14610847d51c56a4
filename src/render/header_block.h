#pragma once
// The block put before a rendered body: a collapsible table of an ordinary
// document's YAML front matter, or, for a ZNX document, the box that shows
// how the monitoring system reads it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znx/yaml.h"

namespace tarnwick::render {

// One front matter value, typed the way the YAML reader types plain scalars.
struct MetaValue {
  enum class Kind { null, boolean, integer, number, text, list, map };
  Kind kind = Kind::null;
  bool flag = false;
  long long integer = 0;
  double number = 0;
  std::string text;
  std::vector<MetaValue> items;                 // list
  std::map<std::string, MetaValue> entries;     // map, keys in byte order
};

using MetaMapping = std::map<std::string, MetaValue>;

// The mapping at the root of a YAML document; nullopt when the root is no
// mapping.
std::optional<MetaMapping> metaMapping(const znx::yaml::Document& doc);

// A number the way the front matter table writes it: the shortest decimal
// that reads back, in exponent form (1e+06, 1e-05) from exponent 6 up and
// below -4.
std::string formatNumber(double value);

// A value in its plain text form: text as is, true/false, numbers as above,
// lists as [a b], mappings as map[k:v].
std::string plainText(const MetaValue& value);

std::string formatMetaValue(const MetaValue& value);
std::string renderFrontMatter(const std::optional<MetaMapping>& mapping);
// The same box for a front matter block the YAML reader refused (invalid, or
// aliases that expand too far): the reader's message and the block as written.
std::string renderUnreadFrontMatter(std::string_view yaml, std::string_view message);
std::string renderZNXDocInfo(std::string_view source);

// `&`, `'`, `<`, `>`, `"` as entities.
std::string escapeHTML(std::string_view text);

}  // namespace tarnwick::render
