#pragma once
// What the core needs from a desktop shell: events to the pages, dialogs,
// windows and the desktop's "open" mechanisms. The GTK shell, the command
// line and the test server each implement it; the core never sees which.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/menu.h"
#include "platform/result.h"

namespace tarnwick::platform {

struct FileFilter {
  std::string name;     // "Markdown Files (*.md)"
  std::string pattern;  // "*.md"
};

struct DialogRequest {
  enum class Kind { open, save, folder };
  Kind kind = Kind::open;
  std::string title;
  std::vector<FileFilter> filters;
  std::string defaultName;       // save: the proposed file name
  std::string startDir;          // empty: the platform's default
  std::string defaultExtension;  // save: appended to a name typed without one
  bool canCreateFolders = false;
};

// A save dialog's answer: `path` with `extension` (".md" or "md") appended
// when its file name has no extension of its own. Every shell's save dialog
// answers this way, so a name typed as "notes" is saved as "notes.md".
std::string withDefaultExtension(std::string path, std::string_view extension);

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends the event to every open page; `data` absent means no value.
  virtual void emit(std::string_view name, const std::optional<Json>& data) = 0;

  // Shows a dialog and waits for the user: the chosen path, "" when the user
  // cancelled, or the dialog's failure.
  virtual Result<std::string> dialog(const DialogRequest& request) = 0;

  // Replaces the main window's menu bar as a whole; nothing while there is
  // no main window.
  virtual void setMenu(const MenuBar& menu) = 0;

  // The main window's title; nothing while there is no main window.
  virtual void setWindowTitle(std::string_view title) = 0;

  // Opens the browse window at `url` with `title`, or re-targets and focuses
  // the one that is open.
  virtual void openBrowseWindow(const std::string& url, const std::string& title) = 0;

  // Ends the application; returns once the windows are torn down.
  virtual void quit() = 0;

  // The desktop's default application for a file, the file manager for a folder.
  virtual Status openWithDefaultApp(const std::string& path) = 0;
  virtual Status showInFileManager(const std::string& path) = 0;
};

}  // namespace tarnwick::platform
