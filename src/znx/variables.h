#pragma once
// The document variables {{doc_id}}, {{version}} and {{title}}: finding the
// references in a document's body and replacing them by the document's own
// identity. Other names in double braces are references too (the checks
// report them) but are never replaced.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace tarnwick::znx {

// One ‹{{…}}›: the name between the braces, trimmed, and the byte offsets of
// the `{{` and just after the `}}` in the whole text.
struct VarRef {
  std::string name;
  int64_t start = 0;
  int64_t end = 0;

  bool operator==(const VarRef&) const = default;
  // {"name", "start", "end"}
  Json toJson() const;
};

// References in the body (after front matter or a front signature block, before
// an end signature block), outside fenced code and inline code spans, in text order.
std::vector<VarRef> varRefs(std::string_view text);

// References between the byte offsets `from` and `to` of `text`, with the same
// rules for code; offsets in the result are into the whole text.
std::vector<VarRef> varRefsIn(std::string_view text, size_t from, size_t to);

// The inline code spans of one line as half-open byte ranges, in order.
std::vector<std::pair<size_t, size_t>> codeSpans(std::string_view line);

// `doc_id`, `version` or `title`, compared exactly.
bool isVariable(std::string_view name);

// The text with every reference to a variable that has a value replaced by that
// value, inserted as it is. Other references stay as written.
std::string ExpandVariables(std::string_view text);

// The same replacement with the values given by `valueOf` (empty: no value).
std::string expandVariables(std::string_view text, const std::vector<VarRef>& refs,
                            const std::function<std::string(std::string_view)>& valueOf);

}  // namespace tarnwick::znx
