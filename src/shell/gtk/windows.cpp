#include "shell/gtk/windows.h"

#include "shell/gtk/navigation.h"

namespace tarnwick::gtk {
namespace {

// rgb(27, 38, 54): the page's own background.
constexpr GdkRGBA pageBackground{27.0f / 255.0f, 38.0f / 255.0f, 54.0f / 255.0f, 1.0f};
constexpr const char* windowCss = "window.tarnwick-page { background-color: rgb(27, 38, 54); }";

}  // namespace

void applyWindowLook() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, windowCss, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

WebKitWebView* newPageView(WebKitWebContext* context, WebKitUserContentManager* manager) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  webkit_web_view_set_background_color(view, &pageBackground);
  guardNavigation(view);
  return view;
}

GtkWindow* newPageWindow(GtkApplication* application, const WindowSpec& spec, WebKitWebView* view,
                         bool applicationWindow) {
  GtkWidget* widget =
      applicationWindow ? gtk_application_window_new(application) : gtk_window_new();
  GtkWindow* window = GTK_WINDOW(widget);
  if (!applicationWindow) gtk_window_set_application(window, application);
  gtk_widget_set_name(widget, spec.name);
  gtk_widget_add_css_class(widget, "tarnwick-page");
  gtk_window_set_title(window, spec.title);
  gtk_window_set_default_size(window, spec.width, spec.height);
  gtk_window_set_resizable(window, TRUE);
  // The window's minimum is its child's size request.
  gtk_widget_set_size_request(GTK_WIDGET(view), spec.minWidth, spec.minHeight);
  gtk_window_set_child(window, GTK_WIDGET(view));
  g_object_set_data(G_OBJECT(window), "tarnwick-view", view);
  return window;
}

WebKitWebView* pageViewOf(GtkWindow* window) {
  return window ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "tarnwick-view"))
                : nullptr;
}

}  // namespace tarnwick::gtk
