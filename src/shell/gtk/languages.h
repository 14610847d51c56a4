#pragma once
// The languages the web view reports to its pages (navigator.language).
#include <span>
#include <string>
#include <vector>

namespace tarnwick::gtk {

// The user's languages as language tags, most wanted first, from the
// environment's locale names in GLib's order ("de_DE.UTF-8", "de_DE", "de",
// "C"): codeset and modifier dropped, "_" written as "-", "C" and "POSIX"
// left out, each tag once. Empty when only the C locale is set.
//
// The engine would otherwise take the language from the C library's active
// locale, which falls back to English whenever that locale is not installed,
// and it ignores LANGUAGE, which the rest of the desktop honours.
std::vector<std::string> webLanguageTags(std::span<const std::string> localeNames);

}  // namespace tarnwick::gtk
