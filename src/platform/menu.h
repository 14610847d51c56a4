#pragma once
// A menu bar as plain data: the core builds it, a shell draws it. Choosing an
// item hands it back to the core (App::activateMenuItem), except edit items,
// which the shell runs on its web view itself.
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tarnwick::platform {

struct MenuItem {
  enum class Kind { action, separator, submenu, edit };
  enum class Edit { none, undo, redo, cut, copy, paste, selectAll };
  enum class Command { none, openDocumentRoot, chooseDocumentRoot };

  Kind kind = Kind::action;
  std::string label;
  // A shortcut the shell registers, in the form "CmdOrCtrl+Shift+n"; empty
  // for none. Shortcuts that only show in the label are part of `label`.
  std::string accelerator;
  bool enabled = true;
  bool checkable = false;  // drawn as a radio item
  bool checked = false;

  std::string event;         // action: the event emitted when chosen
  std::optional<Json> data;  // with its one value, if any
  Command command = Command::none;
  Edit edit = Edit::none;

  std::vector<MenuItem> children;  // submenu
};

struct MenuBar {
  std::vector<MenuItem> menus;  // each a submenu
};

}  // namespace tarnwick::platform
