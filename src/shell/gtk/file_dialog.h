#pragma once
// File dialogs on the main loop, answered through a callback.
#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>

#include "platform/result.h"
#include "platform/shell.h"

namespace tarnwick::gtk {

class FileDialogs {
 public:
  using Done = std::function<void(Result<std::string>)>;

  ~FileDialogs() { cancelAll(); }

  // Main thread: shows the dialog for `request` over `parent`; `done` gets the
  // chosen path, or "" when the user cancels.
  void show(GtkWindow* parent, const platform::DialogRequest& request, Done done);

  // Main thread: closes every open dialog as if the user had cancelled it,
  // so no caller waits for a window that is going away.
  void cancelAll();

 private:
  struct Open;
  static void onResponse(GtkNativeDialog* dialog, int response, gpointer open);
  void finish(Open* open, Result<std::string> answer);

  std::set<Open*> open_;
};

}  // namespace tarnwick::gtk
