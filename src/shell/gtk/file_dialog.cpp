/*
 * Shows a native GTK file chooser without blocking and delivers its answer once, through a
 * callback. show builds the dialog and an Open record, which stays in open_ until the dialog is
 * answered. onResponse turns the chosen file into a path, and finish tears the dialog down, frees
 * the record and only then calls `done`. cancelAll runs finish with an empty answer for each
 * dialog still open.
 */
#include "shell/gtk/file_dialog.h"

#include "shell/gtk/dialog_rules.h"

namespace tarnwick::gtk {

// One pending dialog: the owner to report to, the dialog to destroy, the extension a save answer
// may get, whether this is a save dialog, and the callback.
struct FileDialogs::Open {
  FileDialogs* owner;
  GtkFileChooserNative* dialog;
  std::string defaultExtension;
  bool save;
  Done done;
};

void FileDialogs::show(GtkWindow* parent, const platform::DialogRequest& request, Done done) {
  using Kind = platform::DialogRequest::Kind;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.kind == Kind::save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  if (request.kind == Kind::folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : gtkFilterPatterns(f.pattern))
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // This reference is released once the chooser has been given the filter.
    g_object_unref(filter);
  }
  if (!request.startDir.empty()) {
    GFile* dir = g_file_new_for_path(request.startDir.c_str());
    gtk_file_chooser_set_current_folder(chooser, dir, nullptr);  // a missing folder: GTK's default
    g_object_unref(dir);
  }
  if (request.kind == Kind::save && !request.defaultName.empty())
    gtk_file_chooser_set_current_name(chooser, request.defaultName.c_str());
  gtk_file_chooser_set_create_folders(chooser, request.canCreateFolders);

  auto* open =
      new Open{this, dialog, request.defaultExtension, request.kind == Kind::save, std::move(done)};
  // Registering before showing lets cancelAll reach this dialog even if the dialog is never
  // answered.
  open_.insert(open);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FileDialogs::onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* open = static_cast<Open*>(data);
  // Cancel, close, or any other response that is not accept is reported as an empty path, the same
  // as the user cancelling.
  if (response != GTK_RESPONSE_ACCEPT) {
    open->owner->finish(open, std::string());
    return;
  }
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  char* path = file ? g_file_get_path(file) : nullptr;
  // The answer stays empty when the chooser returns no file at all. A file that has no local path
  // becomes a failure instead.
  Result<std::string> answer = std::string();
  if (path) {
    answer = open->save ? platform::withDefaultExtension(path, open->defaultExtension) : std::string(path);
  } else if (file) {
    answer = fail("the chosen file is not on this computer");
  }
  g_free(path);
  if (file) g_object_unref(file);
  open->owner->finish(open, std::move(answer));
}

void FileDialogs::finish(Open* open, Result<std::string> answer) {
  open_.erase(open);
  // Disconnecting before destroying ensures that no later response signal reaches the record about
  // to be freed.
  g_signal_handlers_disconnect_by_data(open->dialog, open);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->dialog));
  // Drops the reference that gtk_file_chooser_native_new returned.
  g_object_unref(open->dialog);
  // The callback is moved out and the record is freed before the callback runs. So `done` may call
  // show or cancelAll without touching this record.
  Done done = std::move(open->done);
  delete open;
  done(std::move(answer));
}

// finish erases the record from open_, so taking begin() on each pass ends once the set is empty.
void FileDialogs::cancelAll() {
  while (!open_.empty()) finish(*open_.begin(), std::string());
}

}  // namespace tarnwick::gtk
