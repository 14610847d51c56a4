#pragma once
// Keeps the page in its window: the web view never leaves the page's own
// scheme. A link the user follows to the web opens in the desktop's browser.
#include <webkit/webkit.h>

namespace tarnwick::gtk {

void guardNavigation(WebKitWebView* view);

}  // namespace tarnwick::gtk
