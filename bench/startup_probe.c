/* The platform's floor for the desktop program's start-up: GTK 4 and the web
 * engine with nothing of ours. One window, one web view with the settings the
 * desktop program gives its own (default context, a user content manager with
 * a reply handler, the page's background colour, software drawing, the cairo
 * renderer, the dark theme), and an inline page that posts one message back.
 *
 * Prints `probe message <unix-µs>` when the message arrives on the main loop,
 * `probe visible <unix-µs>` when the page reports the frame after its text is
 * laid out, then `probe pss-ready` and waits to be ended (so the caller can
 * read its memory), or quits at once with --quit.
 *
 *   cc -O2 bench/startup_probe.c -o probe $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
 *   ./probe [--quit]
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><title>probe</title>"
    "<style>body{background:rgb(27,38,54);color:#ddd;font-family:sans-serif}</style></head>"
    "<body><h1>Probe</h1><p>One message to the shell.</p><script>"
    "window.webkit.messageHandlers.probe.postMessage('first');"
    "requestAnimationFrame(() => { const c = new MessageChannel();"
    " c.port1.onmessage = () => window.webkit.messageHandlers.probe.postMessage('visible');"
    " c.port2.postMessage(0); });"
    "</script></body></html>";

static gboolean quitAfter = FALSE;
static GtkApplication* application;

static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  gint64 now = g_get_real_time();
  char* text = jsc_value_to_string(value);
  printf("probe %s %" G_GINT64_FORMAT "\n", strcmp(text, "first") == 0 ? "message" : "visible", now);
  fflush(stdout);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "ok");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (strcmp(text, "visible") == 0) {
    if (quitAfter) g_application_quit(G_APPLICATION(application));
    printf("probe pss-ready\n");
    fflush(stdout);
  }
  g_free(text);
  return TRUE;
}

static void onActivate(GtkApplication* app, gpointer data) {
  (void)data;
  static const GdkRGBA background = {27.0f / 255.0f, 38.0f / 255.0f, 54.0f / 255.0f, 1.0f};
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, NULL);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::probe", G_CALLBACK(onMessage),
                   NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "probe", NULL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
      "user-content-manager", manager, NULL));
  webkit_web_view_set_background_color(view, &background);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(window, app);
  gtk_window_set_title(window, "Probe");
  gtk_window_set_default_size(window, 1200, 800);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
  gtk_window_set_child(window, box);
  webkit_web_view_load_html(view, page, "about:blank");
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--quit") == 0) quitAfter = TRUE;
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  g_set_prgname("tarnwick-probe");
  application = gtk_application_new("org.tarnwick.StartupProbe", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), NULL);
  char* args[] = {argv[0], NULL};
  return g_application_run(G_APPLICATION(application), 1, args);
}
