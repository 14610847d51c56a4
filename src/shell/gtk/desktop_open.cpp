/*
 * Opens a path through GLib's desktop services: either the default handler for its file URI, or a
 * session-bus request asking the file manager to show it. Both functions first turn the local path
 * into a file URI. Both turn a GError into a failed Status that carries the error's message.
 */
#include "shell/gtk/desktop_open.h"

#include <gio/gio.h>

namespace tarnwick::gtk {
namespace {

// Takes ownership of `error` and frees it. A null error still yields a failure, with "unknown
// error" as the reason.
Status failure(const std::string& what, GError* error) {
  std::string message = what + ": " + (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return fail(message);
}

std::string fileUri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

Status openWithDefaultApp(const std::string& path) {
  const std::string uri = fileUri(path);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return failure("open " + path, error);
  return {};
}

Status askFileManager(const std::string& path) {
  GError* error = nullptr;
  // The session bus is fetched synchronously, and its reference is dropped right after the call,
  // whether or not the call succeeded.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return failure("session bus", error);
  const std::string uri = fileUri(path);
  const char* uris[] = {uri.c_str(), nullptr};
  // ShowItems takes the list of URIs and a startup id, which is empty here. The call waits up to
  // 5000 ms for a reply before failing.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return failure("file manager", error);
  g_variant_unref(reply);
  return {};
}

}  // namespace tarnwick::gtk
