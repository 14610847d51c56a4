/*
 * Checks the menu bar that buildMenu makes from MenuInputs, which hold labels with the current
 * locale, recent files, PDF availability and extensions. Most tests walk the MenuBar's menus and
 * children directly and read kind, label, accelerator, event, command and data. One test reads the
 * JSON form from menuToJson instead. acceleratorText is tested on its own because it produces the
 * shortcut text shown in labels. Default inputs show which labels stay empty and which fall back
 * to built-in English.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include "app/extension.h"

using tarnwick::Json;
using tarnwick::app::acceleratorText;
using tarnwick::app::buildMenu;
using tarnwick::app::MenuInputs;
using tarnwick::app::menuToJson;
using tarnwick::platform::MenuBar;
using tarnwick::platform::MenuItem;

namespace {

// Returns the first non-separator item whose label starts with the given text, or null if none
// does. Matching a prefix finds items whose label also carries a tab and shortcut.
const MenuItem* find(const std::vector<MenuItem>& items, std::string_view labelStart) {
  for (const auto& m : items)
    if (m.kind != MenuItem::Kind::separator && m.label.starts_with(labelStart)) return &m;
  return nullptr;
}

// Only some keys are given. Items without a key, such as "Save As..." or "Open Document Folder",
// show built-in text, while the new-from-template item is left with an empty label.
const Json englishLabels = {{"menuFile", "File"},
                            {"menuNewTab", "New Tab"},
                            {"menuOpen", "Open..."},
                            {"menuRecentFiles", "Recent Files"},
                            {"menuNoRecentFiles", "No Recent Files"},
                            {"menuSave", "Save"},
                            {"menuAbout", "About Tarnwick"},
                            {"menuFormat", "Format"},
                            {"menuBold", "Bold"},
                            {"menuView", "View"},
                            {"menuLanguage", "Language"},
                            {"menuUndo", "Undo"},
                            {"currentLocale", "de"}};

TEST(Menu, AcceleratorText) {
  // CmdOrCtrl becomes Ctrl, and Shift is placed after it while Alt keeps its place before it. The
  // final key is upper-cased, and in CmdOrCtrl++ the last "+" is kept as the key itself.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+z", "Ctrl+Z"},
      {"CmdOrCtrl+Shift+z", "Ctrl+Shift+Z"},
      {"Shift+CmdOrCtrl+e", "Ctrl+Shift+E"},
      {"Alt+CmdOrCtrl+x", "Alt+Ctrl+X"},
      {"CmdOrCtrl+,", "Ctrl+,"},
      {"CmdOrCtrl++", "Ctrl++"},
      {"F5", "F5"},
  };
  for (auto [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(acceleratorText(in), want);
  }
}

TEST(Menu, FileMenuInOrderWithRecentFiles) {
  MenuInputs in;
  in.labels = englishLabels;
  in.recentFiles = {"/docs/a.md", "/docs/sub/b.md"};
  MenuBar bar = buildMenu(in);
  // The indexes below assume this order of menus: File, Format, View, Edit.
  ASSERT_EQ(bar.menus.size(), 4u);
  const auto& file = bar.menus[0];
  EXPECT_EQ(file.label, "File");
  std::vector<std::string> shape;
  // Each item is flattened to label|accelerator|event so the whole order is compared at once.
  // Items with an empty event act through a command or a submenu instead.
  for (const auto& m : file.children)
    shape.push_back(m.kind == MenuItem::Kind::separator
                        ? "---"
                        : m.label + "|" + m.accelerator + "|" + m.event);
  EXPECT_EQ(shape, (std::vector<std::string>{
                       "New Tab|CmdOrCtrl+t|menu-new-tab",
                       "|CmdOrCtrl+Shift+n|menu-new-from-template",
                       "Open Document Folder|CmdOrCtrl+Shift+d|",
                       "Choose Document Folder…||",
                       "---",
                       "Open...|CmdOrCtrl+o|menu-open-file",
                       "Recent Files||",
                       "Save|CmdOrCtrl+s|menu-save-file",
                       "Save As...|CmdOrCtrl+Shift+s|menu-save-file-as",
                       "Export||",
                       "---",
                       "About Tarnwick||menu-about",
                   }));
  EXPECT_EQ(file.children[2].command, MenuItem::Command::openDocumentRoot);
  EXPECT_EQ(file.children[3].command, MenuItem::Command::chooseDocumentRoot);
  // Each recent entry shows only the file name but sends the full path as data, and all of them
  // share one event.
  const auto& recent = file.children[6].children;
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].label, "a.md");
  EXPECT_EQ(recent[0].event, "menu-open-recent");
  EXPECT_EQ(recent[1].data, Json("/docs/sub/b.md"));
  const auto& exportMenu = file.children[9].children;
  ASSERT_EQ(exportMenu.size(), 1u) << "no PDF renderer: only HTML";
  EXPECT_EQ(exportMenu[0].label, "As HTML…");
  EXPECT_EQ(exportMenu[0].event, "menu-export-html");
}

TEST(Menu, PdfItemsOnlyWithTheRenderer) {
  MenuInputs in;
  in.pdfAvailable = true;
  MenuBar bar = buildMenu(in);
  const auto& file = bar.menus[0].children;
  const MenuItem* print = find(file, "Print…");
  ASSERT_NE(print, nullptr);
  // The shortcut text is part of the label, after a tab, instead of being registered as an
  // accelerator.
  EXPECT_EQ(print->label, "Print…\tCtrl+P");
  EXPECT_EQ(print->accelerator, "") << "Ctrl+P is left to the page";
  EXPECT_EQ(print->event, "menu-print");
  const auto& exportMenu = find(file, "Export")->children;
  ASSERT_EQ(exportMenu.size(), 2u);
  EXPECT_EQ(exportMenu[0].label, "As PDF…");
  EXPECT_EQ(exportMenu[0].accelerator, "CmdOrCtrl+Shift+e");
}

TEST(Menu, EmptyLabelsFallBackWhereTheShellHasAFallback) {
  // With no labels, File, Format and View stay empty, while Edit falls back to English. The
  // recent-files submenu then holds one disabled, unlabelled placeholder.
  MenuBar bar = buildMenu(MenuInputs{});
  EXPECT_EQ(bar.menus[0].label, "");
  EXPECT_EQ(bar.menus[1].label, "");
  EXPECT_EQ(bar.menus[2].label, "");
  EXPECT_EQ(bar.menus[3].label, "Edit");
  const auto& file = bar.menus[0].children;
  const auto& recent = file[6].children;
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_FALSE(recent[0].enabled);
  EXPECT_EQ(recent[0].label, "");
  EXPECT_EQ(file[0].label, "");
  std::vector<std::string> edit;
  // A "!" is added for any registered accelerator, so registering one would show up in the
  // comparison.
  for (const auto& m : bar.menus[3].children)
    if (m.kind != MenuItem::Kind::separator)
      edit.push_back(m.label + (m.accelerator.empty() ? "" : "!"));
  EXPECT_EQ(edit, (std::vector<std::string>{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "Cut\tCtrl+X",
                                            "Copy\tCtrl+C", "Paste\tCtrl+V", "Select All\tCtrl+A"}))
      << "edit shortcuts are shown, not registered";
}

TEST(Menu, LanguageChecksOnlyTheCurrentLocale) {
  // The language submenu, the View menu's first child, has four checkable entries. For "pt" or an
  // empty locale none is checked. For de or fr exactly that language is checked.
  for (auto [locale, checked] :
       {std::pair{"de", "Deutsch"}, {"fr", "Français"}, {"pt", ""}, {"", ""}}) {
    SCOPED_TRACE(locale);
    MenuInputs in;
    in.labels = {{"currentLocale", locale}};
    const MenuBar bar = buildMenu(in);
    const auto& languages = bar.menus[2].children[0].children;
    ASSERT_EQ(languages.size(), 4u);
    std::string got;
    for (const auto& m : languages) {
      EXPECT_TRUE(m.checkable);
      EXPECT_EQ(m.event, "set-locale");
      if (m.checked) got += m.label;
    }
    EXPECT_EQ(got, checked);
  }
  const MenuBar bar = buildMenu(MenuInputs{});
  // The theme submenu comes second. Its last item sends "auto" as data, and its first is not
  // checkable.
  const auto& theme = bar.menus[2].children[1].children;
  ASSERT_EQ(theme.size(), 3u);
  EXPECT_EQ(theme[2].data, Json("auto"));
  EXPECT_FALSE(theme[0].checkable);
}

TEST(Menu, FormatMenu) {
  MenuInputs in;
  in.labels = englishLabels;
  // menuToJson writes a plain action as exactly kind, label, accelerator and event, as the Bold
  // entry shows.
  Json format = menuToJson(buildMenu(in))[1];
  EXPECT_EQ(format["label"], "Format");
  EXPECT_EQ(
      format["items"][0],
      Json::parse(
          R"({"kind":"action","label":"Bold","accelerator":"CmdOrCtrl+b","event":"format-bold"})"));
  // H1 sits at index 3 with CmdOrCtrl+1. Code sits at index 7 on CmdOrCtrl+Shift+c.
  EXPECT_EQ(format["items"][3]["label"], "H1");
  EXPECT_EQ(format["items"][3]["accelerator"], "CmdOrCtrl+1");
  EXPECT_EQ(format["items"][7]["event"], "format-code");
  EXPECT_EQ(format["items"][7]["accelerator"], "CmdOrCtrl+Shift+c");
}

// Appends one item through the label lookup, which falls back to "Extra" because no such key is
// given. It also reports having settings.
struct SettingsExtension : tarnwick::app::Extension {
  void FileMenu(MenuItem& file, const Label& label) override {
    MenuItem m;
    m.label = label("extItem", "Extra");
    m.event = "menu-extra";
    file.children.push_back(m);
  }
  bool HasSettings() const override { return true; }
};

TEST(Menu, ExtensionsAddToTheFileMenuAndBringSettings) {
  SettingsExtension ext;
  MenuInputs in;
  in.extensions = {&ext};
  const MenuBar bar = buildMenu(in);
  const auto& file = bar.menus[0].children;
  const size_t n = file.size();
  // Counted from the end: the extension's item, a separator, the Settings… item that HasSettings
  // brings, and About still last.
  EXPECT_EQ(file[n - 4].label, "Extra");
  EXPECT_EQ(file[n - 3].kind, MenuItem::Kind::separator);
  EXPECT_EQ(file[n - 2].label, "Settings…");
  EXPECT_EQ(file[n - 2].accelerator, "CmdOrCtrl+,");
  EXPECT_EQ(file[n - 1].event, "menu-about");
}

}  // namespace
