#pragma once
// The YAML front matter of a ZNX document: where the block lies (after an
// optional front signature block and byte-order mark, between two `---`
// lines) and what its keys say.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "znx/yaml.h"

namespace tarnwick::znx {

// The text split at the block. Views into the text given.
struct FrontMatterBlock {
  std::string_view yaml;  // the lines between the `---` lines
  std::string_view body;  // what follows, without leading empty lines
  bool found = false;
  bool unclosed = false;  // an opening `---` without closing line
  int64_t yamlLine = 0;   // line of the first YAML line in the text
  int64_t bodyLine = 0;   // lines of the text before the body
};

FrontMatterBlock frontMatterBlock(std::string_view text);

// Whether the YAML has a line starting with `event_kinds` and a colon.
bool hasEventKindsLine(std::string_view yaml);

struct FrontMatter {
  std::string docId;  // trimmed
  std::string title;
  std::string version;
  std::string description;
  std::vector<std::string> eventKinds;
  bool eventKindsSet = false;  // an `event_kinds` line, whatever its value
};

struct FrontMatterReading {
  FrontMatter values;
  std::string_view body;  // after the block (all without one); a view into the text
  std::optional<yaml::Document> document;
  // The YAML reader's complaint, placed by line and column of the text.
  std::optional<Error> failure;
};

// Reads the block. A value of the wrong YAML type leaves all five values
// empty without failing; invalid YAML fails.
FrontMatterReading parseFrontMatter(std::string_view text);

// The values only; invalid YAML gives the empty record.
FrontMatter ParseFrontMatter(std::string_view text);

}  // namespace tarnwick::znx
