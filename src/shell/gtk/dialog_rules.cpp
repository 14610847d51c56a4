/*
 * Splits one filter's semicolon-separated pattern list into trimmed globs for GTK. For example, "
 * *.md ; *.*;" gives "*.md" and "*", and the empty piece after the last ';' is dropped.
 */
#include "shell/gtk/dialog_rules.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace tarnwick::gtk {

std::vector<std::string> gtkFilterPatterns(std::string_view pattern) {
  std::vector<std::string> out;
  size_t start = 0;
  // The `<=` lets the piece after the final ';' be read. With no ';' at all, the whole string is
  // one piece.
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string_view::npos) end = pattern.size();
    std::string_view one = text::trimSpace(pattern.substr(start, end - start));
    if (one == "*.*") one = "*";
    if (!one.empty()) out.emplace_back(one);
    start = end + 1;
  }
  return out;
}

}  // namespace tarnwick::gtk
