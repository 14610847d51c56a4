#pragma once
// The two kinds of window and the web view each holds.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarnwick::gtk {

struct WindowSpec {
  const char* name;  // "main" or "browse"
  const char* title;
  int width;
  int height;
  int minWidth = -1;  // -1: no minimum beyond what the content needs
  int minHeight = -1;
};

// Main thread, once: the dark frame theme regardless of the system's, and
// the page's background colour behind every window.
void applyWindowLook();

// A web view on the shared content manager, painted in the page's
// background colour until the page paints itself (no white flash).
WebKitWebView* newPageView(WebKitWebContext* context, WebKitUserContentManager* manager);

// A window of `application` holding `view`. The main window is an
// application window, so it can show the menu bar; the browse window is a
// plain one and never shows it.
GtkWindow* newPageWindow(GtkApplication* application, const WindowSpec& spec, WebKitWebView* view,
                         bool applicationWindow);

// The web view a window of newPageWindow holds.
WebKitWebView* pageViewOf(GtkWindow* window);

}  // namespace tarnwick::gtk
