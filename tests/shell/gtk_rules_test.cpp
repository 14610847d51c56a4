// The desktop shell's rules that need no display: the opened-with-a-file
// notification, shortcuts and labels in GTK's forms, file dialog answers,
// the languages the web view reports and the targets of page requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/menu.h"
#include "shell/gtk/accelerators.h"
#include "shell/gtk/asset_request.h"
#include "shell/gtk/dialog_rules.h"
#include "shell/gtk/languages.h"
#include "shell/gtk/launch.h"

using namespace tarnwick;
using namespace tarnwick::gtk;

namespace {

TEST(OpenedWithFile, OnlyOneMarkdownFileThatIsNoAddress) {
  // The rows expect exactly one argument, one of the extensions .md, .markdown or .mdown matched
  // case-sensitively on the final path element, and no URL form with a scheme.
  const struct {
    std::vector<std::string> args;
    bool sent;
  } cases[] = {
      {{"notes.md"}, true},
      {{"/home/a/notes.markdown"}, true},
      {{"notes.mdown"}, true},
      {{"dir.v2/notes.md"}, true},
      {{"notes.MD"}, false},  // compared exactly
      {{"notes.txt"}, false},
      {{"notes"}, false},
      {{"notes.md.bak"}, false},
      {{"notes.md/inner"}, false},  // the extension of the final element counts
      {{"https://example.org/a.md"}, false},
      {{"file:///home/a/notes.md"}, false},
      {{"a.md", "b.md"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    auto sent = openedWithFile(c.args);
    EXPECT_EQ(sent.has_value(), c.sent);
    if (sent) {
      EXPECT_EQ(*sent, c.args[0]);
    }
  }
}

TEST(OpenedWithFile, TheCommandLineWins) {
  app::App fromCommandLine(nullptr);
  fromCommandLine.SetInitialFile("/docs/first.md");
  // An initial file already set from the command line is kept; the later notification is ignored.
  onOpenedWithFile(fromCommandLine, "/docs/second.md");
  EXPECT_EQ(fromCommandLine.initialFile(), "/docs/first.md");

  app::App empty(nullptr);
  onOpenedWithFile(empty, "rel/notes.md");
  // A relative path is made absolute against the current working directory.
  EXPECT_EQ(empty.initialFile(), std::filesystem::current_path().string() + "/rel/notes.md");
}

TEST(GtkAccelerator, BothNotationsBecomeGtkForm) {
  // Letters are lowercased, modifiers keep their written order, and punctuation and named keys map
  // to GTK key names ("," becomes comma, "+" plus, Enter Return). Any unknown modifier, missing
  // key or unsupported key gives "" so nothing is bound.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+t", "<Control>t"},
      {"CmdOrCtrl+Shift+n", "<Control><Shift>n"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"Ctrl+Shift+Z", "<Control><Shift>z"},  // as a label shows it
      {"Shift+CmdOrCtrl+e", "<Shift><Control>e"},
      {"Alt+F4", "<Alt>F4"},
      {"CmdOrCtrl+Shift+Enter", "<Control><Shift>Return"},
      {"CmdOrCtrl+PageDown", "<Control>Page_Down"},
      // Nothing is bound rather than a wrong key.
      {"", ""},
      {"CmdOrCtrl+", ""},
      {"CmdOrCtrl+Shift", ""},
      {"Hyper+x", ""},
      {"CmdOrCtrl+F25", ""},
      {"CmdOrCtrl+é", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(gtkAccelerator(in), out) << in;
}

TEST(GtkMenuLabel, ShownShortcutAndMnemonics) {
  const struct {
    const char* label;
    const char* text;
    const char* shown;
  } cases[] = {
      {"Undo\tCtrl+Z", "Undo", "<Control>z"},
      {"Redo\tCtrl+Shift+Z", "Redo", "<Control><Shift>z"},
      {"Print…\tCtrl+P", "Print…", "<Control>p"},
      {"my_notes_2.md", "my__notes__2.md", ""},
      {"Save As...", "Save As...", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const GtkMenuLabel l = gtkMenuLabel(c.label);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.shownAccel, c.shown);
  }
}

// Every shortcut of the real menu bar reaches GTK: bound ones convert, and
// those written into labels show.
TEST(GtkMenuLabel, EveryShortcutOfTheMenuBarConverts) {
  app::MenuInputs in;
  // pdfAvailable is set so the menu includes Print, which is one of the seven labels with a shown
  // shortcut counted below.
  in.pdfAvailable = true;
  in.labels = {{"menuUndo", "Undo"}};
  // Declared as std::function so the lambda can call itself through the captured reference when it
  // descends into children.
  std::function<void(const platform::MenuItem&)> visit = [&](const platform::MenuItem& item) {
    SCOPED_TRACE(item.label);
    if (!item.accelerator.empty()) {
      EXPECT_NE(gtkAccelerator(item.accelerator), "") << item.accelerator;
    }
    if (item.label.find('\t') != std::string::npos) {
      EXPECT_NE(gtkMenuLabel(item.label).shownAccel, "");
    }
    for (const auto& child : item.children) visit(child);
  };
  int shown = 0;
  for (const auto& menu : app::buildMenu(in).menus) {
    visit(menu);
    // Only direct children of each top-level menu are counted; the bool adds 0 or 1.
    for (const auto& item : menu.children) shown += item.label.find('\t') != std::string::npos;
  }
  EXPECT_EQ(shown, 7) << "Print and the six edit items show their shortcuts";
}

TEST(FileDialogRules, FilterPatterns) {
  // Patterns are split on ";" and trimmed; "*.*" becomes "*" so files with no dot also match.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"*.md", {"*.md"}},
      {"*.*", {"*"}},  // every file, also those without a dot
      {"*.md; *.markdown", {"*.md", "*.markdown"}},
      {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(gtkFilterPatterns(in), out) << in;
}

TEST(FileDialogRules, SavedNameGetsTheDefaultExtensionOnlyWithoutOne) {
  const struct {
    const char* path;
    const char* extension;
    const char* out;
  } cases[] = {
      {"/d/notes", ".md", "/d/notes.md"},
      {"/d/notes", "md", "/d/notes.md"},
      {"/d/notes.txt", ".md", "/d/notes.txt"},
      {"/d/notes.md", ".md", "/d/notes.md"},
      {"/d/v1.2/notes", ".md", "/d/v1.2/notes.md"},  // a dot in a folder is no extension
      {"/d/notes", "", "/d/notes"},
      {"", ".md", ""},  // cancelled
  };
  for (const auto& c : cases) EXPECT_EQ(platform::withDefaultExtension(c.path, c.extension), c.out) << c.path;
}

TEST(PageRequests, TargetIsPathAndQueryAsSent) {
  // A missing path becomes "/", the fragment is dropped, and the query stays percent-encoded as
  // sent. The last two checks show pageUrl and requestTarget round-trip.
  const std::pair<const char*, const char*> cases[] = {
      {"tarnwick://app/", "/"},
      {"tarnwick://app", "/"},
      {"tarnwick://app?selftest=1", "/?selftest=1"},
      {"tarnwick://app/assets/index.js", "/assets/index.js"},
      {"tarnwick://app/local-resource?path=%2Fa%20b.png", "/local-resource?path=%2Fa%20b.png"},
      {"tarnwick://app/?browse=C%3A%5CDocs+A&path=#top", "/?browse=C%3A%5CDocs+A&path="},
  };
  for (auto [uri, target] : cases) EXPECT_EQ(requestTarget(uri), target) << uri;
  EXPECT_EQ(pageUrl("/?browse=x&path="), "tarnwick://app/?browse=x&path=");
  EXPECT_EQ(requestTarget(pageUrl("/?selftest=1")), "/?selftest=1");
}

TEST(WebLanguages, LocaleNamesBecomeLanguageTags) {
  using Names = std::vector<std::string>;
  const struct {
    Names names;
    Names tags;
  } cases[] = {
      // LANG=de_DE.UTF-8, as GLib lists it.
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      // LANGUAGE=fr:en comes first and keeps its order.
      {{"fr", "en", "C"}, {"fr", "en"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {{"es_ES.UTF-8@euro", "es", "es_ES", "C"}, {"es-ES", "es"}},
      // Only the C locale: the engine keeps its own default.
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.empty() ? "(none)" : c.names[0]);
    EXPECT_EQ(webLanguageTags(c.names), c.tags);
  }
}

}  // namespace
