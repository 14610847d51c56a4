/*
 * Keeps the last known text of each page tab by key, with its revision number, and applies small
 * edits given in UTF-16 positions by turning them into UTF-8 byte offsets with utf16Offset. One
 * mutex guards the map, so put, edit, text and drop can be called from different threads. An edit
 * applies only on the exact base revision; every refusal leaves the stored text and revision as
 * they were.
 */
#include "app/page_texts.h"

namespace tarnwick::app {

std::optional<size_t> utf16Offset(std::string_view text, int64_t units) {
  if (units < 0) return std::nullopt;
  size_t i = 0;
  int64_t seen = 0;
  while (seen < units) {
    if (i >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four.
    size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Characters beyond the first plane are two units in the page.
    int64_t width = bytes == 4 ? 2 : 1;
    // A position between the two units of such a character is refused: for "😀" (4 bytes, 2 units)
    // units 1 gives nullopt and units 2 gives 4.
    if (seen + width > units) return std::nullopt;
    seen += width;
    i += bytes;
  }
  // Never in the middle of a character's continuation bytes.
  if (i > text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)) return std::nullopt;
  return i;
}

void PageTexts::put(const std::string& key, int64_t revision, std::string text) {
  std::lock_guard lock(mu_);
  texts_[key] = Entry{revision, std::move(text)};
}

bool PageTexts::edit(const std::string& key, int64_t base, int64_t revision, int64_t from, int64_t to,
                     std::string_view insert) {
  std::lock_guard lock(mu_);
  auto it = texts_.find(key);
  // from > to is refused here; a negative from is refused by utf16Offset.
  if (it == texts_.end() || it->second.revision != base || from > to) return false;
  std::string& text = it->second.text;
  auto start = utf16Offset(text, from);
  if (!start) return false;
  // The end is measured from start, so it is a byte length, which replace takes as its count. For
  // "aé b" with from 1 and to 2: start is 1, and the end over "é b" is 2 bytes.
  auto end = utf16Offset(std::string_view(text).substr(*start), to - from);
  if (!end) return false;
  text.replace(*start, *end, insert);
  // The revision moves only after the replace has succeeded.
  it->second.revision = revision;
  return true;
}

std::optional<std::string> PageTexts::text(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = texts_.find(key);
  if (it == texts_.end()) return std::nullopt;
  // The copy is made while the lock is held, so the caller keeps no reference into the map.
  return it->second.text;
}

void PageTexts::drop(const std::string& key) {
  std::lock_guard lock(mu_);
  texts_.erase(key);
}

}  // namespace tarnwick::app
