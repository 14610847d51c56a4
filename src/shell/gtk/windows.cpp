/*
 * Builds the shell's page windows. newPageView makes a web view on the given context and content
 * manager, and newPageWindow puts that view in a vertical box inside a GTK window. The window is
 * tagged with the view, and later with its menu bar, through object data so that pageViewOf and
 * menuBarOf can find them. setMenuBar relies on the box being the window's child, so it works only
 * on windows from newPageWindow. applyWindowLook sets the dark-theme preference and adds a CSS
 * rule that matches the `tarnwick-page` class every such window carries.
 */
#include "shell/gtk/windows.h"

#include "shell/gtk/navigation.h"

namespace tarnwick::gtk {
namespace {

// rgb(27, 38, 54): the page's own background.
constexpr GdkRGBA pageBackground{27.0f / 255.0f, 38.0f / 255.0f, 54.0f / 255.0f, 1.0f};
// Must stay the same colour as pageBackground: this CSS paints the window behind the view, and the
// GdkRGBA paints the view itself.
constexpr const char* windowCss = "window.tarnwick-page { background-color: rgb(27, 38, 54); }";

}  // namespace

void applyWindowLook() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* css = gtk_css_provider_new();
  // A length of -1 means the text is NUL-terminated.
  gtk_css_provider_load_from_data(css, windowCss, -1);
  // Added for the whole default display, so windows created later get the rule too. The display
  // holds its own reference, which is why css can be unreffed straight away.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

WebKitWebView* newPageView(WebKitWebContext* context, WebKitUserContentManager* manager) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  webkit_web_view_set_background_color(view, &pageBackground);
  // Software drawing is enough for a document and starts faster (see the
  // renderer choice at start-up).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  guardNavigation(view);
  return view;
}

GtkWindow* newPageWindow(GtkApplication* application, const WindowSettings& settings,
                         WebKitWebView* view) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(window, application);
  gtk_widget_set_name(GTK_WIDGET(window), settings.name);
  gtk_widget_add_css_class(GTK_WIDGET(window), "tarnwick-page");
  gtk_window_set_title(window, settings.title);
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_resizable(window, TRUE);
  // The window's minimum is its content's size request.
  gtk_widget_set_size_request(GTK_WIDGET(view), settings.minWidth, settings.minHeight);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  // The box is the window's child, so setMenuBar can prepend a menu bar above the view.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
  gtk_window_set_child(window, box);
  // The raw pointer is stored without a reference; pageViewOf hands it back while the view lives
  // in the box.
  g_object_set_data(G_OBJECT(window), "tarnwick-view", view);
  return window;
}

GtkWidget* setMenuBar(GtkWindow* window, GMenuModel* model) {
  GtkWidget* box = gtk_window_get_child(window);
  // Any previous bar is removed first, so repeated calls keep a single bar; the data key is
  // overwritten below.
  if (GtkWidget* old = menuBarOf(window)) gtk_box_remove(GTK_BOX(box), old);
  GtkWidget* bar = gtk_popover_menu_bar_new_from_model(model);
  gtk_box_prepend(GTK_BOX(box), bar);
  g_object_set_data(G_OBJECT(window), "tarnwick-menubar", bar);
  return bar;
}

// A null window gives null, and so does a window that never had a bar, because nothing is stored
// under the key.
GtkWidget* menuBarOf(GtkWindow* window) {
  return window ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), "tarnwick-menubar"))
                : nullptr;
}

WebKitWebView* pageViewOf(GtkWindow* window) {
  return window ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "tarnwick-view"))
                : nullptr;
}

}  // namespace tarnwick::gtk
