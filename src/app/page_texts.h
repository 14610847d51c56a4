// The page's copies of its tabs' texts, kept here so that the page can send a
// change of a few characters instead of a whole text of megabytes each time
// the shell reads a tab (its analysis, the recovery journal). The page numbers
// each version; a change applies only to the version it was made on, so a
// change that went astray is refused and the page sends the whole text again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app {

// Where `units` UTF-16 code units (the page's string positions) end in the
// UTF-8 `text`: a byte offset, or nullopt when the text is shorter or the
// position falls inside a character.
std::optional<size_t> utf16Offset(std::string_view text, int64_t units);

class PageTexts {
 public:
  // The whole text of `key` as its version `revision`.
  void put(const std::string& key, int64_t revision, std::string text);
  // Replaces the UTF-16 range [from, to) of version `base` with `insert`,
  // giving version `revision`. False when the text is unknown, is another
  // version, or the range does not fit it: the page then puts the whole text.
  bool edit(const std::string& key, int64_t base, int64_t revision, int64_t from, int64_t to, std::string_view insert);
  // A copy of the text of `key`, if there is one.
  std::optional<std::string> text(const std::string& key) const;
  void drop(const std::string& key);

 private:
  struct Entry {
    int64_t revision = 0;
    std::string text;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> texts_;
};

}  // namespace tarnwick::app
