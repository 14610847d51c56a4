#pragma once
// YAML for the front matter: a reader that keeps node kinds, positions, key
// order and scalar styles, and a writer for scalars and small block mappings
// (four-space indent) that quotes only where a plain scalar would read back
// as something else.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarnwick::znx::yaml {

enum class NodeKind { scalar, sequence, mapping, alias };
enum class ScalarStyle { plain, singleQuoted, doubleQuoted, literal, folded };

using NodeId = size_t;
inline constexpr NodeId kNoNode = static_cast<NodeId>(-1);

struct Node {
  NodeKind kind = NodeKind::scalar;
  ScalarStyle style = ScalarStyle::plain;
  std::string text;   // a scalar's value; an alias's anchor name
  std::string tag;    // as written, empty when none
  size_t offset = 0;  // byte offset in the YAML text
  int64_t line = 1;   // 1-based, in the YAML text
  int64_t col = 1;    // 1-based, in code points
  // A sequence's items; a mapping's keys and values, alternating.
  std::vector<NodeId> children;
  NodeId target = kNoNode;  // an alias's anchored node

  // A plain scalar that reads as null: empty, "~", "null", "Null", "NULL".
  bool isNull() const;
};

struct Document {
  std::deque<Node> nodes;  // nodes never move once added
  NodeId root = kNoNode;

  const Node& node(NodeId id) const { return nodes[id]; }
  // The node itself, or the anchored node an alias stands for.
  const Node& resolve(NodeId id) const;
};

// A YAML syntax error: the reader's message and where it found the fault
// (1-based, in the YAML text).
struct ParseError {
  std::string message;
  int64_t line = 1;
  int64_t col = 1;
};

// The first YAML document of `text`; nullopt when the text holds none (empty,
// or comments only). Duplicate keys of a mapping and aliases without an
// anchor are errors.
std::expected<std::optional<Document>, ParseError> parse(std::string_view text);

// `value` as one YAML scalar, without line break at the end: plain when that
// reads back as the same text; in double quotes when plain would read as
// another type (null, bool, number, date) or is empty, or when it holds
// characters only escapes can write; in single quotes when plain is not
// possible for syntax reasons; as a literal block when it has line breaks.
// Fails for text that is not UTF-8.
Result<std::string> writeScalar(std::string_view value);

// A block mapping; an entry with children is a nested mapping.
struct Entry {
  std::string key;
  std::string value;
  std::vector<Entry> children;
};

// The entries as a YAML block mapping with four-space indent, ending with a
// line feed. Fails for text that is not UTF-8.
Result<std::string> writeMapping(const std::vector<Entry>& entries);

}  // namespace tarnwick::znx::yaml
