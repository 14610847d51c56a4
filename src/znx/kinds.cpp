/*
 * Maps a reference number's prefix to a document kind, and a kind to its display label, through
 * one shared table. KindFromRef searches the prefix column, KindLabel the kind column, and
 * kindShort cuts KindLabel's result.
 */
#include "znx/kinds.h"

#include <array>

#include "znx/text.h"

namespace tarnwick::znx {
namespace {

struct KindRow {
  std::string_view prefix;
  std::string_view kind;
  std::string_view label;
};

// Two rows share the kind `info`, so a lookup by kind stops at the first row; both rows carry the
// same label anyway.
constexpr std::array<KindRow, 5> kKinds{{
    {"SOP", "sop", "Standardarbeitsanweisung (SOP)"},
    {"VA", "va", "Verfahrensanweisung (VA)"},
    {"FB", "form", "Formblatt (FB)"},
    {"INFO", "info", "Information (INFO)"},
    {"IN", "info", "Information (INFO)"},
}};

}  // namespace

std::string KindFromRef(std::string_view refNo) {
  // Without a '-', find gives npos and substr keeps the whole reference, so a bare "sop" still
  // gives `sop`.
  std::string prefix = toUpper(refNo.substr(0, refNo.find('-')));
  for (const KindRow& row : kKinds)
    if (row.prefix == prefix) return std::string(row.kind);
  return {};
}

std::string KindLabel(std::string_view kind) {
  if (kind.empty()) return {};
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return std::string(row.label);
  return {};
}

std::string kindShort(std::string_view kind) {
  std::string label = KindLabel(kind);
  return label.substr(0, label.find(" ("));
}

}  // namespace tarnwick::znx
