#pragma once
// The two kinds of window and the web view each holds.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tarnwick::gtk {

struct WindowSettings {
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

// A window of `application` holding `view`, with room above it for a menu
// bar.
GtkWindow* newPageWindow(GtkApplication* application, const WindowSettings& settings,
                         WebKitWebView* view);

// Shows a new menu bar for `model` above the window's page, in place of the
// one it had; the menu bar widget.
GtkWidget* setMenuBar(GtkWindow* window, GMenuModel* model);
// The menu bar `setMenuBar` put there, if any.
GtkWidget* menuBarOf(GtkWindow* window);

// The web view a window of newPageWindow holds.
WebKitWebView* pageViewOf(GtkWindow* window);

}  // namespace tarnwick::gtk
