#pragma once
// Naming new documents: the next free reference number of a kind and area,
// the reference numbers already used in a folder, and a document's
// suggested file name.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::znx {

// "SOP-QM-004" after the highest SOP-QM number in `existing`; "" when the
// prefix or the area is blank.
std::string SuggestRefNo(std::string_view prefix, std::string_view area,
                         const std::vector<std::string>& existing);

// The reference numbers of the Markdown files below `dir`, depth first in
// name order; folders starting with "." are skipped, and at most `limit`
// files are read. Unreadable entries are left out.
std::vector<std::string> RefNosInDir(const std::string& dir, size_t limit);

// "SOP-QM-001_v2.1.pdf", "FB-QM-001_2025-03-04.md"; "" without reference number.
std::string SuggestFileName(std::string_view text, std::string_view ext, bool withVersion);

}  // namespace tarnwick::znx
