#pragma once
// Document kinds, derived from the prefix of a reference number: `sop`,
// `va`, `form`, `info`.
#include <string>
#include <string_view>

namespace tarnwick::znx {

// The kind of "SOP-QM-001" and the like: the part before the first '-' in
// upper case, looked up in the kind table ("IN" and "INFO" both give
// `info`); empty for any other prefix.
std::string KindFromRef(std::string_view refNo);
// "Standardarbeitsanweisung (SOP)" and so on; empty for an unknown kind.
std::string KindLabel(std::string_view kind);
// The label up to " (": "Formblatt" for `form`; empty for an unknown kind.
std::string kindShort(std::string_view kind);

}  // namespace tarnwick::znx
