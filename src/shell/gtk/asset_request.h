#pragma once
// The web view's requests on the page's own scheme, as the asset handler
// reads them. No GTK here.
#include <string>
#include <string_view>

namespace tarnwick::gtk {

// The scheme the page is served from, and the origin of every window.
inline constexpr const char* pageScheme = "tarnwick";
inline constexpr const char* pageOrigin = "tarnwick://app";

// "tarnwick://app/local-resource?path=%2Fx#top" -> "/local-resource?path=%2Fx":
// the path and query as sent, which is what the asset handler routes on.
std::string requestTarget(std::string_view uri);

// The page's address for `target` ("/" or "/?browse=...").
std::string pageUrl(std::string_view target);

}  // namespace tarnwick::gtk
