/*
 * Tests App through a FakeShell, which records the events, dialogs, browse windows, menus and
 * quits App asks of it, and replays queued dialog answers from `answers`. Each fixture gives App a
 * fresh ConfigManager in a temporary folder and keeps a raw pointer to it, so tests can seed and
 * inspect the store directly. The cases cover startup (initial file, close guard, browse
 * addresses), reading and saving files with their dialogs, the document root, running without a
 * store, stored PDF settings, and the menu.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/fake_shell.h"
#include "support/temp_dir.h"

using tarnwick::app::App;
using tarnwick::app::FileResult;
using tarnwick::config::ConfigManager;
using tarnwick::platform::DialogRequest;
using tarnwick::test::FakeShell;
using tarnwick::test::slurp;
using tarnwick::test::TempDir;

namespace {

// Shared setup: `store` does not own its object; it points into the ConfigManager that `app` owns,
// so it stays valid only while `app` lives.
struct Fixture : ::testing::Test {
  TempDir dir;
  FakeShell shell;
  std::unique_ptr<App> app;
  ConfigManager* store = nullptr;

  // The raw pointer is taken before the move, because `owned` is empty afterwards. The shell is
  // attached here, before any test can trigger a dialog or an event.
  void SetUp() override {
    auto owned = std::make_unique<ConfigManager>(dir / "config.json");
    store = owned.get();
    app = std::make_unique<App>(std::move(owned));
    app->setShell(&shell);
  }
  std::vector<std::string> recent() const { return store->GetRecentFiles(); }
  // Creates the folder and puts it on the allow-list before storing it as root, because
  // GetDocumentRoot reports a root only when it is both allowed and present. An ASSERT here
  // returns only from this helper, not from the calling test.
  void useDocumentRoot(const std::string& root) {
    std::filesystem::create_directories(root);
    ASSERT_TRUE(store->AddPath(root));
    ASSERT_TRUE(store->SetDocumentRoot(root));
  }
};

using Startup = Fixture;

// A relative path is joined to the working folder; an absolute one is normalised lexically, so
// "/a/../b.md" becomes "/b.md".
TEST_F(Startup, InitialFileIsMadeAbsoluteAgainstTheWorkingFolder) {
  app->SetInitialFile("some/notes.md");
  EXPECT_EQ(app->initialFile(), std::filesystem::current_path().string() + "/some/notes.md");
  app->SetInitialFile("/a/../b.md");
  EXPECT_EQ(app->initialFile(), "/b.md");
}

// Three outcomes: an existing file is returned byte for byte (CRLF kept) and enters the recent
// list; a missing file opens empty and is not recorded; a folder, or a path below a regular file,
// yields nothing.
TEST_F(Startup, InitialContentByWhatThePathNames) {
  const std::string file = dir.write("docs/a.md", "# A\r\n");
  std::filesystem::create_directories(dir / "folder");

  EXPECT_FALSE(app->GetInitialContent()) << "no initial file";

  app->SetInitialFile(file);
  auto existing = app->GetInitialContent();
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->path, file);
  EXPECT_EQ(existing->content, "# A\r\n");
  EXPECT_EQ(recent(), std::vector<std::string>{file});

  // A second App with its own config file, so its recent list starts empty and is independent of
  // `store`.
  App fresh(std::make_unique<ConfigManager>(dir / "config2.json"));
  fresh.SetInitialFile(dir / "new/missing.md");
  auto missing = fresh.GetInitialContent();
  ASSERT_TRUE(missing) << "a file that does not exist opens empty";
  EXPECT_EQ(missing->path, dir / "new/missing.md");
  EXPECT_EQ(missing->content, "");
  EXPECT_TRUE(fresh.config()->GetRecentFiles().empty());

  fresh.SetInitialFile(dir / "folder");
  EXPECT_FALSE(fresh.GetInitialContent()) << "a folder gives nothing";
  fresh.SetInitialFile(file + "/below-a-file.md");
  EXPECT_FALSE(fresh.GetInitialContent());
}

// While unsaved changes exist, each close attempt is refused and emits "app-close-requested" with
// empty data, so two attempts give two events. After CloseApp quits, closing passes even when
// dirty, and no further event is sent.
TEST_F(Startup, CloseGuardAsksOncePerAttemptWhileDirty) {
  EXPECT_TRUE(app->shouldClose());
  EXPECT_TRUE(shell.events.empty());

  app->SetUnsavedChanges(true);
  EXPECT_FALSE(app->shouldClose());
  EXPECT_FALSE(app->shouldClose());
  ASSERT_EQ(shell.events.size(), 2u);
  EXPECT_EQ(shell.events[0].name, "app-close-requested");
  EXPECT_FALSE(shell.events[0].data);

  app->SetUnsavedChanges(false);
  EXPECT_TRUE(app->shouldClose());
  app->SetUnsavedChanges(true);
  app->CloseApp();
  EXPECT_EQ(shell.quits, 1);
  EXPECT_TRUE(app->shouldClose()) << "once agreed, closing is never stopped again";
  EXPECT_EQ(shell.events.size(), 2u);
}

// The root and path are query-escaped: ':' gives %3A, '\' gives %5C, a space gives '+', '/' gives
// %2F and 'ä' gives its UTF-8 bytes %C3%A4. An empty path still appears as "&path=".
TEST_F(Startup, BrowseWindowAddressEscapesRootAndPath) {
  app->OpenBrowseWindow("C:\\Docs A", "sub/x y.md");
  app->OpenBrowseWindow("/home/ä/Docs", "");
  ASSERT_EQ(shell.browseWindows.size(), 2u);
  EXPECT_EQ(shell.browseWindows[0].first, "/?browse=C%3A%5CDocs+A&path=sub%2Fx+y.md");
  EXPECT_EQ(shell.browseWindows[0].second, "Tarnwick Browse — C:\\Docs A");
  EXPECT_EQ(shell.browseWindows[1].first, "/?browse=%2Fhome%2F%C3%A4%2FDocs&path=");
}

TEST_F(Startup, VersionIsTrimmed) { EXPECT_EQ(app->GetVersion(), "1.9.1"); }

using Files = Fixture;

// The content mixes a UTF-8 byte order mark, CRLF, invalid bytes and an embedded NUL. The explicit
// length of 30 keeps the bytes after '\0'. A newly created file gets mode 0644.
TEST_F(Files, ContentPassesUnchangedBothWays) {
  const std::string content = std::string("\xEF\xBB\xBF# Titel\r\nbad \xFF\xFE bytes\r\n\0end", 30);
  auto path = app->SaveFile(dir / "raw.md", content);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(slurp(*path), content);
  auto back = app->ReadFile(*path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, content);
  struct stat st;
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Messages take the form "<operation> <path>: <system text>". A folder opens but fails at read; a
// missing file fails at open. Neither failure touches the recent list.
TEST_F(Files, ReadFailuresCarryThePlatformText) {
  std::filesystem::create_directories(dir / "folder");
  auto folder = app->ReadFile(dir / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "read " + (dir / "folder") + ": Is a directory");
  auto missing = app->ReadFile(dir / "nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + (dir / "nope.md") + ": No such file or directory");
  EXPECT_TRUE(recent().empty());
}

// Saving a.md again moves it to the front without duplicating it: the list becomes [a, b], not [a,
// b, a].
TEST_F(Files, SaveMovesTheFileToTheTopOfRecentFiles) {
  ASSERT_TRUE(app->SaveFile(dir / "a.md", "a"));
  ASSERT_TRUE(app->SaveFile(dir / "b.md", "b"));
  ASSERT_TRUE(app->SaveFile(dir / "a.md", "a2"));
  EXPECT_EQ(recent(), (std::vector<std::string>{dir / "a.md", dir / "b.md"}));
  EXPECT_EQ(slurp(dir / "a.md"), "a2");
}

// Saving onto a folder reports "Is a directory"; saving below a regular file also fails. The
// existing keep.md keeps "old", and no failed path enters the recent list.
TEST_F(Files, SaveFailsWithoutLosingTheOldContent) {
  dir.write("keep.md", "old");
  std::filesystem::create_directories(dir / "folder.md");
  auto intoFolder = app->SaveFile(dir / "folder.md", "new");
  ASSERT_FALSE(intoFolder);
  EXPECT_NE(intoFolder.error().message.find("Is a directory"), std::string::npos);
  auto noParent = app->SaveFile(dir / "keep.md/sub.md", "new");
  ASSERT_FALSE(noParent);
  EXPECT_EQ(slurp(dir / "keep.md"), "old");
  EXPECT_TRUE(recent().empty());
}

// The link's relative target resolves against the link's folder. The save writes through the link,
// which remains a link, and the target keeps mode 0600. Afterwards real/ holds only target.md.
TEST_F(Files, SaveFollowsSymbolicLinksAndKeepsPermissions) {
  const std::string target = dir.write("real/target.md", "old");
  ::chmod(target.c_str(), 0600);
  std::filesystem::create_symlink("real/target.md", dir / "link.md");
  ASSERT_TRUE(app->SaveFile(dir / "link.md", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
  EXPECT_EQ(slurp(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left beside the target";
}

// Each dialog consumes one queued answer. With no document root set, the open dialog starts in an
// empty folder.
TEST_F(Files, OpenFileReadsTheChosenFile) {
  const std::string file = dir.write("x.md", "text");
  shell.answers = {file};
  auto r = app->OpenFile();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->path, file);
  EXPECT_EQ(r->content, "text");
  EXPECT_EQ(recent(), std::vector<std::string>{file});
  const DialogRequest& d = shell.dialogs.at(0);
  EXPECT_EQ(d.kind, DialogRequest::Kind::open);
  EXPECT_EQ(d.title, "Open Markdown File");
  ASSERT_EQ(d.filters.size(), 3u);
  EXPECT_EQ(d.filters[0].name, "Markdown Files (*.md)");
  EXPECT_EQ(d.filters[1].pattern, "*.txt");
  EXPECT_EQ(d.filters[2].name, "All Files (*.*)");
  EXPECT_EQ(d.startDir, "");
}

// An empty answer counts as a cancel and is an error here, unlike SaveFileAs. A dialog error
// passes its own message through, and a chosen file that does not exist fails at open.
TEST_F(Files, OpenFileFailures) {
  shell.answers = {std::string()};
  auto cancelled = app->OpenFile();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "user cancelled selection");
  shell.answers = {tarnwick::fail("dialog broke")};
  EXPECT_EQ(app->OpenFile().error().message, "dialog broke");
  shell.answers = {dir / "gone.md"};
  EXPECT_NE(app->OpenFile().error().message.find("No such file"), std::string::npos);
  EXPECT_TRUE(recent().empty());
}

// Default names: an empty path gives "document.md", a missing extension gets ".md", and ".txt" is
// kept. Only a bare name with no folder starts in the document root. A cancel returns success with
// an empty path.
TEST_F(Files, SaveAsProposesANameAndAStartingFolder) {
  const std::string root = dir / "root";
  useDocumentRoot(root);
  struct Case {
    std::string path;
    std::string name;
    std::string startDir;
  };
  const Case cases[] = {
      {"", "document.md", ""},
      {"/work/notes", "notes.md", ""},
      {"/work/notes.txt", "notes.txt", ""},
      {"report.md", "report.md", root},
      {"report", "report.md", root},
      {"sub/report.md", "report.md", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each SaveFileAs consumes one answer, so the queue is refilled every iteration; clearing the
    // dialogs makes at(0) this case's dialog.
    shell.answers = {std::string()};
    shell.dialogs.clear();
    auto r = app->SaveFileAs(c.path, "x");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "") << "cancelled";
    const DialogRequest& d = shell.dialogs.at(0);
    EXPECT_EQ(d.kind, DialogRequest::Kind::save);
    EXPECT_EQ(d.title, "Save Markdown File");
    EXPECT_EQ(d.defaultName, c.name);
    EXPECT_EQ(d.startDir, c.startDir);
    EXPECT_TRUE(d.canCreateFolders);
    EXPECT_EQ(d.defaultExtension, ".md");
    ASSERT_EQ(d.filters.size(), 2u);
    EXPECT_EQ(d.filters[0].pattern, "*.md");
    EXPECT_EQ(d.filters[1].pattern, "*.*");
  }
}

// With an empty path SaveFile falls back to the save dialog. The proposed name comes from the
// front matter's doc_id ("SOP-QM-001" gives "SOP-QM-001.md"), and the dialog starts in the root.
TEST_F(Files, SaveWithoutPathAsksAndWritesWhereTheUserChose) {
  const std::string root = dir / "root";
  useDocumentRoot(root);
  // A controlled document is proposed under its reference number.
  const std::string sop = "---\ndoc_id: SOP-QM-001\nversion: \"2\"\n---\nText\n";
  shell.answers = {root + "/chosen.md"};
  auto r = app->SaveFile("", sop);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, root + "/chosen.md");
  EXPECT_EQ(shell.dialogs.at(0).defaultName, "SOP-QM-001.md");
  EXPECT_EQ(shell.dialogs.at(0).startDir, root);
  EXPECT_EQ(slurp(root + "/chosen.md"), sop);
  EXPECT_EQ(recent().front(), root + "/chosen.md");
}

// A trailing slash is ignored ("/a/b/" gives "b") and an empty path gives ".". A bare file name's
// parent is the working folder. An absolute relative path is returned unnormalised, an empty base
// leaves the result relative, and an empty relative path gives the base without its trailing
// slash.
TEST_F(Files, PathOperations) {
  EXPECT_EQ(app->GetFileTitle("/a/b.md"), "b.md");
  EXPECT_EQ(app->GetFileTitle("/a/b/"), "b");
  EXPECT_EQ(app->GetFileTitle(""), ".");
  EXPECT_EQ(app->GetParentDir("/a/b/c.md"), "/a/b");
  EXPECT_EQ(app->GetParentDir("c.md"), std::filesystem::current_path().string());
  EXPECT_EQ(app->ResolveRelativePath("/docs/a", "../img/x.png"), "/docs/img/x.png");
  EXPECT_EQ(app->ResolveRelativePath("/docs", "/abs/../x.png"), "/abs/../x.png");
  EXPECT_EQ(app->ResolveRelativePath("", "a/./b/../c"), "a/c");
  EXPECT_EQ(app->ResolveRelativePath("/docs/", ""), "/docs");
}

using DocumentRoot = Fixture;

// A root counts only while it is stored, on the allow-list and present on disk. Removing the
// folder hides it without clearing the stored value.
TEST_F(DocumentRoot, CountsOnlyWhileAllowedAndPresent) {
  const std::string root = dir / "root";
  EXPECT_EQ(app->GetDocumentRoot(), "");
  std::filesystem::create_directories(root);
  ASSERT_TRUE(store->SetDocumentRoot(root));
  EXPECT_EQ(app->GetDocumentRoot(), "") << "not on the allow-list";
  ASSERT_TRUE(store->AddPath(root));
  EXPECT_EQ(app->GetDocumentRoot(), root);
  std::filesystem::remove(root);
  EXPECT_EQ(app->GetDocumentRoot(), "") << "removed";
  EXPECT_EQ(store->GetDocumentRoot(), root) << "but still stored";
}

// Choosing a folder allows it and makes it the root. A later cancel returns empty success, starts
// the dialog at the current root and leaves the root unchanged.
TEST_F(DocumentRoot, ChoosingAllowsAndStoresTheFolder) {
  const std::string chosen = dir / "chosen";
  std::filesystem::create_directories(chosen);
  shell.answers = {chosen};
  auto r = app->ChooseDocumentRoot();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, chosen);
  EXPECT_EQ(shell.dialogs.at(0).kind, DialogRequest::Kind::folder);
  EXPECT_EQ(shell.dialogs.at(0).title, "Dokumentenordner wählen");
  EXPECT_EQ(store->Snapshot().whitelistedPaths, std::vector<std::string>{chosen});
  EXPECT_EQ(app->GetDocumentRoot(), chosen);

  shell.answers = {std::string()};
  auto cancelled = app->ChooseDocumentRoot();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");
  EXPECT_EQ(shell.dialogs.at(1).startDir, chosen);
  EXPECT_EQ(app->GetDocumentRoot(), chosen);
}

// The dialog appears only when no usable root exists. A cancel opens no window; once a root is
// set, a third call opens the window directly, so only two dialogs are recorded.
TEST_F(DocumentRoot, OpeningAsksForAFolderWhenThereIsNone) {
  const std::string chosen = dir / "docs";
  std::filesystem::create_directories(chosen);
  shell.answers = {std::string()};
  app->OpenDocumentRoot();
  EXPECT_TRUE(shell.browseWindows.empty()) << "cancelled: nothing opens";

  shell.answers = {chosen};
  app->OpenDocumentRoot();
  ASSERT_EQ(shell.browseWindows.size(), 1u);
  EXPECT_EQ(shell.browseWindows[0].first,
            "/?browse=" + tarnwick::app::queryEscape(chosen) + "&path=");

  app->OpenDocumentRoot();
  EXPECT_EQ(shell.dialogs.size(), 2u) << "a usable root opens without asking";
  EXPECT_EQ(shell.browseWindows.size(), 2u);
}

// With a null store, permission checks refuse, and the root and watermark read empty. Saving and
// the initial file still work, since they need no settings.
TEST(AppWithoutStore, RunsOnAndRefusesWhatNeedsSettings) {
  TempDir dir;
  FakeShell shell;
  App app(nullptr);
  app.setShell(&shell);
  EXPECT_FALSE(app.IsPathAllowed("/"));
  EXPECT_FALSE(app.IsURLAllowed("example.com"));
  EXPECT_FALSE(app.AddPathToWhitelist("/"));
  EXPECT_EQ(app.GetDocumentRoot(), "");
  EXPECT_EQ(app.GetPDFWatermark(), "");
  auto saved = app.SaveFile(dir / "x.md", "x");
  ASSERT_TRUE(saved) << "saving needs no store";
  app.SetInitialFile(*saved);
  EXPECT_TRUE(app.GetInitialContent());
}

// Trimming removes spaces, a tab, a no-break space (UTF-8 C2 A0) and a newline from both ends.
TEST_F(Fixture, WatermarkIsStoredTrimmed) {
  ASSERT_TRUE(app->SetPDFWatermark(" \t ENTWURF\xC2\xA0\n"));
  EXPECT_EQ(app->GetPDFWatermark(), "ENTWURF");
  ASSERT_TRUE(app->SetPDFPreviewNoImages(true));
  EXPECT_TRUE(app->GetPDFPreviewNoImages());
}

}  // namespace

namespace {

using MenuCommands = Fixture;

// The "menuFile" label replaces the File menu's title. The recent-files submenu at child 6 lists
// base names. A null map falls back to the English labels, such as "Edit" at menu 3.
TEST_F(MenuCommands, UpdateBuildsFromLabelsAndRecentFiles) {
  ASSERT_TRUE(store->AddRecentFile("/docs/b.md"));
  app->UpdateMenu(tarnwick::Json{{"menuFile", "Datei"}, {"currentLocale", "de"}});
  ASSERT_EQ(shell.menus.size(), 1u);
  const auto& file = shell.menus[0].menus[0];
  EXPECT_EQ(file.label, "Datei");
  EXPECT_EQ(file.children[6].children.at(0).label, "b.md");
  app->UpdateMenu(nullptr);  // an absent map counts as no labels
  EXPECT_EQ(shell.menus.size(), 2u);
  EXPECT_EQ(shell.menus[1].menus[3].label, "Edit");
}

TEST_F(MenuCommands, ChoosingAnItemEmitsOrRunsItsCommand) {
  // The comma expression builds the menu, then copies the recorded bar, so references into it
  // survive later menu rebuilds.
  const auto bar = (app->UpdateMenu(tarnwick::Json::object()), shell.menus.at(0));
  const auto& recentFiles = bar.menus[0].children[6];
  app->activateMenuItem(bar.menus[2].children[0].children[1]);  // Deutsch
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "set-locale");
  EXPECT_EQ(shell.events[0].data, tarnwick::Json("de"));
  // The disabled placeholder emits nothing, so the event count stays at one.
  app->activateMenuItem(recentFiles.children[0]);  // the disabled "no recent files"
  EXPECT_EQ(shell.events.size(), 1u);

  // The folder items run on a task of their own: the dialog must not block the menu.
  shell.answers = {std::string()};
  // Activates the item at File menu child 3. Its title "Dokumentenordner wählen" matches the one
  // ChooseDocumentRoot shows.
  app->activateMenuItem(bar.menus[0].children[3]);
  // The command runs asynchronously, so the test polls up to 500 times at 10 ms (about 5 s) for
  // its dialog to be recorded.
  for (int i = 0; i < 500 && shell.dialogs.empty(); ++i) usleep(10000);
  ASSERT_EQ(shell.dialogs.size(), 1u);
  EXPECT_EQ(shell.dialogs[0].title, "Dokumentenordner wählen");
}

}  // namespace
