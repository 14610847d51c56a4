#pragma once
// The desktop's own ways of opening things: a file's default application,
// the file manager.
#include <string>

#include "platform/result.h"

namespace tarnwick::gtk {

// Main thread: opens `path` (a file or a folder) with the desktop's default
// application for it.
Status openWithDefaultApp(const std::string& path);

// Any thread: asks the desktop's file manager to show `path` selected in its
// folder. The failure names why the file manager could not be asked; the
// caller then opens the folder instead.
Status askFileManager(const std::string& path);

}  // namespace tarnwick::gtk
