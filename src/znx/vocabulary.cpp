/*
 * Holds the fixed vocabularies of the ZNX functions: event kinds, front-matter keys, keys reserved
 * to the server, prefill markers and symbol groups. buildLists assembles them once into a Lists
 * value, which SharedLists keeps in a function-local static. Lists::toJson gives that value the
 * keys eventKinds, prefill, frontMatterKeys and symbols. The lookup functions test names against
 * the same arrays or the shared Lists.
 */
#include "znx/vocabulary.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr std::array<std::string_view, 6> kEventKinds{
    "OUT_OF_RANGE", "DEVIATION", "NO_DATA", "CALIBRATION_DUE", "CERT_EXPIRING", "LOW_BATTERY"};

constexpr std::array<std::string_view, 6> kFrontMatterKeys{"doc_id",      "version",     "title",
                                                           "description", "event_kinds", "meta"};

// Matched after toLower, so the entries are in lower case. The ASCII and umlaut spellings are
// separate entries, because lower-casing does not transliterate.
constexpr std::array<std::string_view, 9> kServerOwnedKeys{
    "valid_from",  "valid_until", "review_due", "status",   "approved",
    "approved_by", "gueltig_ab",  "gültig_ab",  "watermark"};

// Each group is one text of single characters separated by spaces.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSymbolGroups{{
    {"Status", "✅ ❌ ✔ ✘ ✓ ✗ ☐ ☑ ☒ ⚠ ℹ ★ ☆ ⚑ ⚐"},
    {"Farben", "🔴 🟠 🟡 🟢 🔵 🟣 🟤 ● ○ ◆ ◇ ■ □ ▲ ▼"},
    {"Pfeile", "→ ← ↑ ↓ ↔ ↕ ⇒ ⇐ ⇔ ➜ ➔ ↻ ↺ ↩ ↪"},
    {"Technik", "⚙ ⚡ ☎ ✉ ✎ ✏ ✂ ♻ ☢ ☣ ⚕ ⚖ ⚗ ⚛ ⌘"},
    {"Wetter", "☀ ☁ ☂ ❄ ☃ ☔ ☕ ♨"},
    {"Zeichen", "° ± × ÷ ≈ ≠ ≤ ≥ € § © ® ™ • … ‰ µ Ω"},
    {"Nummern", "① ② ③ ④ ⑤ ⑥ ⑦ ⑧ ⑨ ⑩"},
    {"Gesichter", "😀 😃 😊 😉 😐 😕 😟 😢 😠 😮 ☺ ☹"},
}};

std::string underscores(size_t n) { return std::string(n, '_'); }

// Joins `lines` rows of `width` underscores with line feeds and adds none after the last row; for
// example, (2, 3) gives "___\n___".
std::string underscoreLines(size_t lines, size_t width) {
  std::string out;
  for (size_t i = 0; i < lines; ++i) {
    if (i > 0) out += '\n';
    out += underscores(width);
  }
  return out;
}

Lists buildLists() {
  Lists lists;
  lists.eventKinds.assign(kEventKinds.begin(), kEventKinds.end());
  lists.prefill = {
      {"ereignis", "[@#ereignis " + underscores(12) + "]", "Ereignis-Nr. (EV-…)"},
      {"entdeckt_datum", "[@#entdeckt_datum TT.MM.JJJJ]", "Beginn, Datum"},
      {"entdeckt_uhrzeit", "[@#entdeckt_uhrzeit HH:MM]", "Beginn, Uhrzeit"},
      {"ort", "[@#ort " + underscores(30) + "]", "Zone › Gerät › Probe"},
      {"betroffen", "[@#betroffen " + underscores(30) + "]", "Charge bzw. Produktprofil"},
      {"vorfall", "[@#vorfall " + underscoreLines(3, 70) + "]",
       "Art, Stufe, Zeitraum, Werte, Quittierung"},
      {"sofortmassnahmen", "[@#sofortmassnahmen " + underscoreLines(2, 70) + "]",
       "Notizen der Quittierung und am Ereignis"},
  };
  lists.frontMatterKeys.assign(kFrontMatterKeys.begin(), kFrontMatterKeys.end());
  for (const auto& [name, text] : kSymbolGroups) {
    SymbolGroup group{std::string(name), {}};
    // Splits at single spaces. The `<=` bound together with the clamp to text.size() also pushes
    // the symbol after the final space. For "a b", "a" and then "b" are pushed, start becomes 4
    // and the loop ends.
    for (size_t start = 0; start <= text.size();) {
      size_t space = std::min(text.find(' ', start), text.size());
      group.symbols.emplace_back(text.substr(start, space - start));
      start = space + 1;
    }
    lists.symbols.push_back(std::move(group));
  }
  return lists;
}

template <class Range>
Json stringArray(const Range& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace

Json PrefillField::toJson() const {
  return Json{{"name", name}, {"marker", marker}, {"label", label}};
}

Json SymbolGroup::toJson() const { return Json{{"name", name}, {"symbols", stringArray(symbols)}}; }

Json Lists::toJson() const {
  Json prefillJson = Json::array();
  for (const PrefillField& p : prefill) prefillJson.push_back(p.toJson());
  Json symbolsJson = Json::array();
  for (const SymbolGroup& g : symbols) symbolsJson.push_back(g.toJson());
  return Json{{"eventKinds", stringArray(eventKinds)},
              {"prefill", std::move(prefillJson)},
              {"frontMatterKeys", stringArray(frontMatterKeys)},
              {"symbols", std::move(symbolsJson)}};
}

// Built on the first call and then shared; C++ runs the initialisation of a function-local static
// once, even when first calls happen concurrently.
const Lists& SharedLists() {
  static const Lists lists = buildLists();
  return lists;
}

bool IsEventKind(std::string_view name) {
  return std::ranges::find(kEventKinds, name) != kEventKinds.end();
}

bool IsPrefillField(std::string_view name) {
  const auto& prefill = SharedLists().prefill;
  return std::ranges::any_of(prefill, [&](const PrefillField& p) { return p.name == name; });
}

bool isFrontMatterKey(std::string_view key) {
  return std::ranges::find(kFrontMatterKeys, key) != kFrontMatterKeys.end();
}

std::span<const std::string_view> serverOwnedKeys() { return kServerOwnedKeys; }

// The key is lower-cased with Unicode mapping first, so "Status" and "STATUS" both match "status".
bool isServerOwnedKey(std::string_view key) {
  return std::ranges::find(kServerOwnedKeys, toLower(key)) != kServerOwnedKeys.end();
}

// Only the name event_kinds has a list; every other name gives an empty one.
std::vector<std::string> sharedOptionList(std::string_view name) {
  if (name == "event_kinds") return {kEventKinds.begin(), kEventKinds.end()};
  return {};
}

}  // namespace tarnwick::znx
