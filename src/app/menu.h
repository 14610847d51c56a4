#pragma once
// The native menu bar, built as a whole from the labels the page sends.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/menu.h"

namespace tarnwick::app {

class Extension;

struct MenuInputs {
  Json labels = Json::object();  // label key -> text; `currentLocale` is the page's locale
  std::vector<std::string> recentFiles;
  bool pdfAvailable = false;
  std::vector<Extension*> extensions;
};

platform::MenuBar buildMenu(const MenuInputs& in);

// "CmdOrCtrl+Shift+z" -> "Ctrl+Shift+Z": modifiers by their Windows names in
// alphabetical order, then the key in upper case.
std::string acceleratorText(std::string_view accelerator);

// Gives an edit item its label (when not empty) and moves its shortcut into
// the label after a tab, so the key press reaches the web view.
platform::MenuItem editItem(platform::MenuItem item, std::string_view label);

// A page label, or `fallback` when the page sent none (or an empty one).
std::string menuLabel(const Json& labels, std::string_view key, std::string_view fallback = {});

}  // namespace tarnwick::app

namespace tarnwick::app {
// The menu bar as JSON (for tests and the test server's state).
Json menuToJson(const platform::MenuBar& menu);
}  // namespace tarnwick::app
