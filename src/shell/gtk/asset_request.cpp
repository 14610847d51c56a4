/*
 * Converts between full page URIs on the app scheme and the path-and-query targets the asset
 * handler routes on.
 */
#include "shell/gtk/asset_request.h"

namespace tarnwick::gtk {

std::string requestTarget(std::string_view uri) {
  // The fragment is removed first, so a '#' can never end up in the target.
  if (size_t hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  size_t start = 0;
  if (size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
    start = uri.find_first_of("/?", scheme + 3);
    if (start == std::string_view::npos) return "/";
  }
  std::string target(uri.substr(start));
  // "app?x=1" becomes "/app?x=1".
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  return target;
}

std::string pageUrl(std::string_view target) {
  std::string url = pageOrigin;
  if (!target.starts_with('/')) url += '/';
  return url + std::string(target);
}

}  // namespace tarnwick::gtk
