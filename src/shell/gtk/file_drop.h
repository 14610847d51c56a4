#pragma once
// Files dropped onto a window, taken before the web view sees the drop.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::gtk {

// `onFiles` gets the absolute paths of the dropped files; files without a
// local path are left out. The target runs in the capture phase: in the
// bubble phase the web view takes the drop first and never passes it on.
GtkDropTarget* addFileDrop(GtkWidget* window,
                           std::function<void(std::vector<std::string>)> onFiles);

}  // namespace tarnwick::gtk
