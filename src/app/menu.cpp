/*
 * Builds the native menu bar as a tree of platform::MenuItem values from the page's labels, the
 * recent files, whether PDF is available and the registered extensions, and can turn that tree
 * back into JSON. Small local makers fill only the fields each item kind uses. buildMenu puts
 * File, Format, View and Edit in that order and lets each extension change File before the closing
 * separator, Settings and About are added. Edit items keep no accelerator, because editItem moves
 * the text from acceleratorText into the label. A label key passed without a fallback gives ""
 * when the page sent no text for it.
 */
#include "app/menu.h"

#include <algorithm>
#include <cctype>

#include "app/extension.h"
#include "platform/paths.h"

namespace tarnwick::app {
namespace {

using platform::MenuItem;
using Kind = MenuItem::Kind;

// The event and optional data go with the item; menu-open-recent, for example, carries the file's
// path as its data.
MenuItem action(std::string label, std::string accel, std::string event,
                std::optional<Json> data = std::nullopt) {
  MenuItem m;
  m.label = std::move(label);
  m.accelerator = std::move(accel);
  m.event = std::move(event);
  m.data = std::move(data);
  return m;
}

MenuItem separator() {
  MenuItem m;
  m.kind = Kind::separator;
  return m;
}

MenuItem submenu(std::string label, std::vector<MenuItem> children) {
  MenuItem m;
  m.kind = Kind::submenu;
  m.label = std::move(label);
  m.children = std::move(children);
  return m;
}

// A command item names a shell command and leaves event empty.
MenuItem command(std::string label, std::string accel, MenuItem::Command c) {
  MenuItem m;
  m.label = std::move(label);
  m.accelerator = std::move(accel);
  m.command = c;
  return m;
}

// platformLabel is only a starting label; editItem replaces it whenever it is given a non-empty
// one.
MenuItem edit(MenuItem::Edit e, std::string accel, std::string platformLabel) {
  MenuItem m;
  m.kind = Kind::edit;
  m.edit = e;
  m.accelerator = std::move(accel);
  m.label = std::move(platformLabel);
  return m;
}

}  // namespace

// Only a non-empty string counts: a number, null or "" under the key gives the fallback, and so
// does a labels value that is not an object.
std::string menuLabel(const Json& labels, std::string_view key, std::string_view fallback) {
  if (labels.is_object()) {
    auto it = labels.find(std::string(key));
    if (it != labels.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::string(fallback);
}

// Splits at each '+', maps every part before the last to a modifier name and keeps the last part
// as the key. Unknown modifiers are dropped. "CmdOrCtrl+Shift+z" gives Ctrl and Shift, then key z,
// so the result is "Ctrl+Shift+Z".
std::string acceleratorText(std::string_view accelerator) {
  std::vector<std::string> mods;
  std::string key;
  size_t start = 0;
  // The <= lets the loop run once more when a '+' ends the text: for "Ctrl+", start reaches the
  // size, find gives npos and the key is "".
  while (start <= accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    // A trailing "+" key ("CmdOrCtrl++") is the plus key itself.
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string_view::npos;
    std::string part(
        accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (plus == std::string_view::npos) {
      key = part;
      break;
    }
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" ||
        lower == "control" || lower == "cmd" || lower == "command")
      mods.push_back("Ctrl");
    else if (lower == "alt" || lower == "option")
      mods.push_back("Alt");
    else if (lower == "shift")
      mods.push_back("Shift");
    else if (lower == "super" || lower == "win" || lower == "meta")
      mods.push_back("Win");
    start = plus + 1;
  }
  // The sort puts modifiers in the order Alt, Ctrl, Shift, Win, so "Shift+Alt+x" becomes
  // "Alt+Shift+X". unique needs the sort and folds "Cmd+Ctrl+x" into a single Ctrl.
  std::sort(mods.begin(), mods.end());
  mods.erase(std::unique(mods.begin(), mods.end()), mods.end());
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  std::string out;
  for (const auto& m : mods) out += m + "+";
  return out + key;
}

// Copy built with "CmdOrCtrl+c" and given "Copy" ends as "Copy\tCtrl+C" with no accelerator, so
// the native menu registers no shortcut for it.
MenuItem editItem(MenuItem item, std::string_view label) {
  // An empty label keeps the label set by edit(); Select All relies on this.
  if (!label.empty()) item.label = label;
  if (!item.accelerator.empty()) {
    item.label += "\t" + acceleratorText(item.accelerator);
    item.accelerator.clear();
  }
  return item;
}

platform::MenuBar buildMenu(const MenuInputs& in) {
  const Json& L = in.labels;
  auto label = [&](std::string_view key, std::string_view fallback = {}) {
    return menuLabel(L, key, fallback);
  };

  std::vector<MenuItem> file;
  // Labels without a fallback, such as menuNewTab, come out "" when the page sent none.
  file.push_back(action(label("menuNewTab"), "CmdOrCtrl+t", "menu-new-tab"));
  file.push_back(
      action(label("menuNewFromTemplate"), "CmdOrCtrl+Shift+n", "menu-new-from-template"));
  file.push_back(command(label("menuOpenDocumentRoot", "Open Document Folder"), "CmdOrCtrl+Shift+d",
                         MenuItem::Command::openDocumentRoot));
  file.push_back(command(label("menuChooseDocumentRoot", "Choose Document Folder…"), "",
                         MenuItem::Command::chooseDocumentRoot));
  file.push_back(separator());
  file.push_back(action(label("menuOpen"), "CmdOrCtrl+o", "menu-open-file"));
  std::vector<MenuItem> recent;
  // The item shows only the base name; the full path travels as the event data.
  for (const auto& path : in.recentFiles)
    recent.push_back(action(paths::host::base(path), "", "menu-open-recent", Json(path)));
  // With no recent files the submenu holds one disabled placeholder that has no event, so the
  // submenu is never empty.
  if (recent.empty()) {
    MenuItem none = action(label("menuNoRecentFiles"), "", "");
    none.enabled = false;
    recent.push_back(std::move(none));
  }
  file.push_back(submenu(label("menuRecentFiles"), std::move(recent)));
  file.push_back(action(label("menuSave"), "CmdOrCtrl+s", "menu-save-file"));
  file.push_back(
      action(label("menuSaveAs", "Save As..."), "CmdOrCtrl+Shift+s", "menu-save-file-as"));
  if (in.pdfAvailable) {
    // Shown, not registered: Ctrl+P belongs to the page.
    file.push_back(action(label("menuPrint", "Print…") + "\t" + acceleratorText("CmdOrCtrl+p"), "",
                          "menu-print"));
  }
  std::vector<MenuItem> exportItems;
  if (in.pdfAvailable)
    exportItems.push_back(
        action(label("menuExportPdf", "As PDF…"), "CmdOrCtrl+Shift+e", "menu-export-pdf"));
  // HTML export is added whatever pdfAvailable is, so the Export submenu always has at least one
  // item.
  exportItems.push_back(action(label("menuExportHtml", "As HTML…"), "", "menu-export-html"));
  file.push_back(submenu(label("menuExport", "Export"), std::move(exportItems)));
  MenuItem fileMenu = submenu(label("menuFile"), std::move(file));
  bool settings = false;
  // Each extension may change the File menu through the label callback. Once one reports settings,
  // || skips HasSettings for the rest.
  for (Extension* e : in.extensions) {
    e->FileMenu(fileMenu, [&](std::string_view key, std::string_view fallback) {
      return label(key, fallback);
    });
    settings = settings || e->HasSettings();
  }
  // The separator, the optional Settings item and About come after all extension additions, so
  // About stays last.
  fileMenu.children.push_back(separator());
  if (settings)
    fileMenu.children.push_back(
        action(label("menuSettings", "Settings…"), "CmdOrCtrl+,", "menu-settings"));
  fileMenu.children.push_back(action(label("menuAbout"), "", "menu-about"));

  MenuItem format = submenu(label("menuFormat"),
                            {
                                action(label("menuBold"), "CmdOrCtrl+b", "format-bold"),
                                action(label("menuItalic"), "CmdOrCtrl+i", "format-italic"),
                                separator(),
                                action("H1", "CmdOrCtrl+1", "format-h1"),
                                action("H2", "CmdOrCtrl+2", "format-h2"),
                                action("H3", "CmdOrCtrl+3", "format-h3"),
                                separator(),
                                action(label("menuCodeBlock"), "CmdOrCtrl+Shift+c", "format-code"),
                            });

  // The current locale arrives as a label; without it this is "" and no language is ticked.
  const std::string locale = label("currentLocale");
  std::vector<MenuItem> languages;
  for (auto [name, code] :
       {std::pair{"English", "en"}, {"Deutsch", "de"}, {"Español", "es"}, {"Français", "fr"}}) {
    // Each language sends set-locale with its code and is ticked when the code equals the page's
    // locale.
    MenuItem m = action(name, "", "set-locale", Json(code));
    m.checkable = true;
    m.checked = locale == code;
    languages.push_back(std::move(m));
  }
  MenuItem view =
      submenu(label("menuView"),
              {
                  submenu(label("menuLanguage"), std::move(languages)),
                  submenu(label("menuAppearance"),
                          {
                              action(label("menuThemeDark"), "", "set-theme", Json("dark")),
                              action(label("menuThemeLight"), "", "set-theme", Json("light")),
                              action(label("menuThemeAuto"), "", "set-theme", Json("auto")),
                          }),
              });

  using E = MenuItem::Edit;
  // Every item here goes through editItem, so the shortcuts show only in labels; Redo, for
  // instance, reads "Redo\tCtrl+Shift+Z".
  MenuItem editMenu =
      submenu(label("menuEdit", "Edit"),
              {
                  editItem(edit(E::undo, "CmdOrCtrl+z", "Undo"), label("menuUndo", "Undo")),
                  editItem(edit(E::redo, "CmdOrCtrl+Shift+z", "Redo"), label("menuRedo", "Redo")),
                  separator(),
                  editItem(edit(E::cut, "CmdOrCtrl+x", "Cut"), label("menuCut", "Cut")),
                  editItem(edit(E::copy, "CmdOrCtrl+c", "Copy"), label("menuCopy", "Copy")),
                  editItem(edit(E::paste, "CmdOrCtrl+v", "Paste"), label("menuPaste", "Paste")),
                  editItem(edit(E::selectAll, "CmdOrCtrl+a", "Select All"), ""),
              });

  // The order here is the order of the menus in the bar.
  return platform::MenuBar{
      {std::move(fileMenu), std::move(format), std::move(view), std::move(editMenu)}};
}

// As a function-local static it exists from the first call, whatever order other static
// initialisers run in, and it lives for the rest of the program.
std::vector<ExtensionConstructor>& extensionRegistry() {
  static std::vector<ExtensionConstructor> registry;
  return registry;
}

}  // namespace tarnwick::app

namespace tarnwick::app {
namespace {
Json itemToJson(const platform::MenuItem& m) {
  // The table is indexed by the enum's integer value, so its order has to follow MenuItem::Kind.
  static constexpr const char* kinds[] = {"action", "separator", "submenu", "edit"};
  Json j{{"kind", kinds[static_cast<int>(m.kind)]}};
  // A separator carries only its kind.
  if (m.kind == platform::MenuItem::Kind::separator) return j;
  j["label"] = m.label;
  if (!m.accelerator.empty()) j["accelerator"] = m.accelerator;
  // Fields are written only when they say something: enabled only when false, checked only for
  // checkable items.
  if (!m.enabled) j["enabled"] = false;
  if (m.checkable) j["checked"] = m.checked;
  if (!m.event.empty()) j["event"] = m.event;
  if (m.data) j["data"] = *m.data;
  // Any command other than none and openDocumentRoot is written as chooseDocumentRoot.
  if (m.command != platform::MenuItem::Command::none)
    j["command"] = m.command == platform::MenuItem::Command::openDocumentRoot
                       ? "openDocumentRoot"
                       : "chooseDocumentRoot";
  if (m.kind == platform::MenuItem::Kind::submenu) {
    Json children = Json::array();
    // Submenus recurse, so nested menus keep their depth under "items".
    for (const auto& c : m.children) children.push_back(itemToJson(c));
    j["items"] = std::move(children);
  }
  return j;
}
}  // namespace

Json menuToJson(const platform::MenuBar& menu) {
  Json out = Json::array();
  // The array follows the bar's order of top-level menus.
  for (const auto& m : menu.menus) out.push_back(itemToJson(m));
  return out;
}
}  // namespace tarnwick::app
