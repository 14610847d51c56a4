#pragma once
// The shared vocabulary of ZNX documents: event kinds, the fields the
// monitoring system pre-fills, the allowed front matter keys, the keys it
// owns, and the symbol groups of the editor's picker. Built once, never
// changed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarnwick::znx {

struct PrefillField {
  std::string name;
  std::string marker;  // the field exactly as written into a document
  std::string label;
  Json toJson() const;  // {"name", "marker", "label"}
};

struct SymbolGroup {
  std::string name;
  std::vector<std::string> symbols;  // one character each
  Json toJson() const;               // {"name", "symbols"}
};

struct Lists {
  std::vector<std::string> eventKinds;
  std::vector<PrefillField> prefill;
  std::vector<std::string> frontMatterKeys;
  std::vector<SymbolGroup> symbols;
  // {"eventKinds", "prefill", "frontMatterKeys", "symbols"}
  Json toJson() const;
};

// The one shared instance; read-only.
const Lists& SharedLists();

bool IsEventKind(std::string_view name);
bool IsPrefillField(std::string_view name);
// `doc_id`, `version`, `title`, `description`, `event_kinds`, `meta`.
bool isFrontMatterKey(std::string_view key);

// Keys only the monitoring system sets (validity, review, status,
// watermark), in lower case.
std::span<const std::string_view> serverOwnedKeys();
// Whether `key`, in lower case, is one of them.
bool isServerOwnedKey(std::string_view key);

// A named source of option lists for template input fields: `event_kinds`
// gives the event kinds; any other name nothing.
std::vector<std::string> sharedOptionList(std::string_view name);

}  // namespace tarnwick::znx
