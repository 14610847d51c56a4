/*
 * Attaches a drop target for file lists to a window and hands the local paths of the dropped files
 * to a callback. The callback is copied to the heap as the signal's data. The closure's destroy
 * notifier deletes it when the handler is disconnected or the target goes away.
 */
#include "shell/gtk/file_drop.h"

namespace tarnwick::gtk {
namespace {

using OnFiles = std::function<void(std::vector<std::string>)>;

gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
  // Returning FALSE rejects the drop when the value is not a file list.
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  std::vector<std::string> paths;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
  for (GSList* f = files; f; f = f->next) {
    if (char* path = g_file_get_path(G_FILE(f->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // Only the list itself is freed here, because the GFile entries belong to the GdkFileList.
  g_slist_free(files);
  (*static_cast<OnFiles*>(data))(std::move(paths));
  return TRUE;
}

}  // namespace

GtkDropTarget* addFileDrop(GtkWidget* window, OnFiles onFiles) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      target, "drop", G_CALLBACK(onDrop), new OnFiles(std::move(onFiles)),
      [](gpointer p, GClosure*) { delete static_cast<OnFiles*>(p); }, G_CONNECT_DEFAULT);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(target));
  return target;
}

}  // namespace tarnwick::gtk
