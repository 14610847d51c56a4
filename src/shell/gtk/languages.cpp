/*
 * Builds web language tags from GLib locale names. For "sr_RS@latin", the cut at '@' gives
 * "sr-RS". The list keeps first-seen order, so "de_DE.UTF-8" followed by "de_DE" becomes one
 * "de-DE".
 */
#include "shell/gtk/languages.h"

#include <algorithm>

namespace tarnwick::gtk {

std::vector<std::string> webLanguageTags(std::span<const std::string> localeNames) {
  std::vector<std::string> tags;
  for (const std::string& name : localeNames) {
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace tarnwick::gtk
