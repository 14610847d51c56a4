// The browse root: the containment gate, the tree, the list of all files and
// titles, on the fixture folder tests/browse/docs (which holds a symbolic
// link to a file outside it and one to a folder outside it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "browse/root.h"
#include "support/temp_dir.h"

namespace tarnwick::browse {
namespace {

using test::TempDir;

// The fixture folder's path is built from the TARNWICK_TESTS_DIR macro, so the tests run from any
// working folder.
const std::string kDocs = std::string(TARNWICK_TESTS_DIR) + "/browse/docs";

// Opening the fixture is expected to succeed; on failure the expectation reports the error message
// and the test goes on.
Root docsRoot() {
  auto r = NewRoot(kDocs);
  EXPECT_TRUE(r) << r.error().message;
  return *r;
}

// Writes each entry's toString on its own line, indented two spaces per depth, then recurses into
// its children, so a folder's entries follow it in order; a child of a top-level folder, for
// example, starts with two spaces.
std::string treeText(const std::vector<TOCEntry>& entries, int depth = 0) {
  std::string out;
  for (const auto& e : entries) {
    out += std::string(depth * 2, ' ') + e.toString() + "\n";
    out += treeText(e.children, depth + 1);
  }
  return out;
}

// A missing path and a link that points at itself both count as not existing; a plain file is
// refused as not a folder.
TEST(BrowseRoot, NewRootAcceptsOnlyAnExistingFolder) {
  TempDir dir;
  dir.write("file.md", "# x\n");
  // The link names itself, so following it can never reach a target.
  ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);

  EXPECT_EQ(NewRoot(dir / "missing").error().message, "root directory does not exist: " + (dir / "missing"));
  EXPECT_EQ(NewRoot(dir / "loop").error().message, "root directory does not exist: " + (dir / "loop"));
  EXPECT_EQ(NewRoot(dir / "file.md").error().message, "root path is not a directory: " + (dir / "file.md"));

  // A relative root is taken against the working folder.
  std::string cwd = std::filesystem::current_path();
  // The working folder is changed so that "." means the temporary folder. It is put back before
  // the assertion, so a failing ASSERT cannot leave the process in a folder that is about to be
  // deleted.
  std::filesystem::current_path(dir.path());
  auto rel = NewRoot(".");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(rel);
  // dir() holds the canonical absolute form, so the expected value canonicalises the temporary
  // path too.
  EXPECT_EQ(rel->dir(), std::filesystem::canonical(dir.path()).string());
}

// Resolve turns a path relative to the root into an absolute one, or refuses it with a message
// that names the given path and, for escapes, the root.
TEST(BrowseRoot, ResolveRefusesEveryWayOut) {
  const Root root = docsRoot();
  const std::string& d = root.dir();
  struct Case {
    std::string rel;
    std::string message;
  };
  // Lexical escapes, names that merely begin with two dots, POSIX, drive, drive-relative and UNC
  // paths, links inside the root that point out of it, and a path with an embedded NUL are all
  // refused. The NUL case passes an explicit length of 17, because building the string from a
  // plain literal would stop at the NUL.
  const std::vector<Case> refused = {
      {"../outside/secret.md", "security violation: ../outside/secret.md escapes root " + d},
      {"qm/../../outside/secret.md", "security violation: qm/../../outside/secret.md escapes root " + d},
      {"..", "security violation: .. escapes root " + d},
      {"..versteckt.md", "security violation: ..versteckt.md escapes root " + d},
      {"/etc/passwd", "absolute paths not allowed: /etc/passwd"},
      {"C:\\Windows\\win.ini", "absolute paths not allowed: C:\\Windows\\win.ini"},
      {"C:secret.md", "absolute paths not allowed: C:secret.md"},
      {"\\\\server\\share\\x.md", "absolute paths not allowed: \\\\server\\share\\x.md"},
      // Links inside the root that lead out of it.
      {"escape.md", "security violation: escape.md is outside root " + d},
      {"escape-dir/secret.md", "security violation: escape-dir/secret.md is outside root " + d},
      {"escape-dir", "security violation: escape-dir is outside root " + d},
      {std::string("alpha.md\0/../../x", 17), "failed to resolve path: invalid argument"},
  };
  for (const auto& c : refused) {
    auto r = root.Resolve(c.rel);
    // The resolved path is printed only when the assertion fails, that is, when Resolve wrongly
    // returned a value.
    ASSERT_FALSE(r) << c.rel << " resolved to " << *r;
    EXPECT_EQ(r.error().message, c.message);
  }

  // Inside, and kept in the letter case it was given: this file system tells
  // ALPHA.md and alpha.md apart.
  EXPECT_EQ(*root.Resolve("qm/../alpha.md"), d + "/alpha.md");
  // A leading "./" and a trailing slash are dropped. An empty path resolves to the root itself.
  EXPECT_EQ(*root.Resolve("./getting-started/"), d + "/getting-started");
  EXPECT_EQ(*root.Resolve(""), d);
  EXPECT_EQ(*root.Resolve("ALPHA.md"), d + "/ALPHA.md");
  // Resolving is only a containment check: ALPHA.md gets a path even though examine of that path
  // yields false.
  EXPECT_FALSE(examine(*root.Resolve("ALPHA.md")));
  // A name of about 4000 characters is longer than the file system allows, and the system's own
  // error text is passed on after the prefix.
  EXPECT_EQ(root.Resolve(std::string(4000, 'a') + ".md").error().message, "failed to resolve path: File name too long");
}

TEST(BrowseRoot, TreeOfTheFixture) {
  const Root root = docsRoot();
  // The scan starts at the root's own folder, so the top-level entries come back.
  auto tree = root.scanDir(root.dir());
  ASSERT_TRUE(tree) << tree.error().message;
  // Folders first, byte order; hidden, empty and index-only folders, the
  // links out of the root, index.md and .MD files are not shown.
  EXPECT_EQ(treeText(*tree),
            "📁 _vorlagen (_vorlagen)\n"
            "  Vorlage (_vorlagen/vorlage.md)\n"
            "📁 Archiv (archiv)\n"
            "  📁 _vorlagen (archiv/_vorlagen)\n"
            "    Altes Formblatt (archiv/_vorlagen/alt.md)\n"
            "📁 Getting Started (getting-started)\n"
            "  Installation (getting-started/install.md)\n"
            "📁 Qm (qm)\n"
            "  Reinigung der Kühlräume (qm/SOP-QM-001.md)\n"
            "  Temperaturprotokoll (qm/falscher-name.md)\n"
            "  Formular ohne Nummer (qm/ohne-nummer.md)\n"
            "  Wareneingang prüfen (qm/sop-qm-002.md)\n"
            "Zeta zuerst (Zeta.md)\n"
            "Alpha (alpha.md)\n"
            "Titel aus dem Kopf (fm-title.md)\n"
            "release notes (release-notes.md)\n");
  // In JSON a folder has a children array and a file has children null. The dump shows the key
  // order path, title, children, isDir.
  Json j = toJson(*tree);
  EXPECT_EQ(j[0]["isDir"], true);
  EXPECT_TRUE(j[0]["children"].is_array());
  EXPECT_TRUE(j[0]["children"][0]["children"].is_null());
  EXPECT_EQ(j[0]["children"][0].dump(),
            R"({"path":"_vorlagen/vorlage.md","title":"Vorlage","children":null,"isDir":false})");
}

// Mode 0 makes folder b unreadable. The superuser reads it anyway, so the test is skipped when
// running as root.
TEST(BrowseRoot, UnreadableFolderFailsTheTreeButNotATitle) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  dir.write("a/doc.md", "# A\n");
  dir.write("b/doc.md", "# B\n");
  ::chmod((dir / "b").c_str(), 0);
  auto root = NewRoot(dir.path());
  // The scan runs while b is unreadable. The mode is restored on the next line, before any ASSERT
  // can return, so the temporary folder can still be removed.
  auto tree = root->scanDir(root->dir());
  ::chmod((dir / "b").c_str(), 0755);
  ASSERT_FALSE(tree);
  // Only the prefix is compared, because the rest is the system's error text.
  EXPECT_TRUE(tree.error().message.starts_with("failed to read directory " + (dir / "b") + ": "));
}

TEST(BrowseRoot, MarkdownFilesOfTheWalk) {
  const Root root = docsRoot();
  // Paths come back absolute and are made relative to the root for the comparison. Unlike the
  // tree, the list is sorted by byte order of the whole path, so "Zeta.md" comes before
  // "_vorlagen/…" and index.md files appear.
  Root::Files files = root.GetMarkdownFiles();
  ASSERT_FALSE(files.failure);
  std::vector<std::string> rel;
  for (const auto& f : files.paths) rel.push_back(*RelativePath(root.dir(), f));
  // index.md files are included; the hidden folder and the links out are not.
  EXPECT_EQ(rel, (std::vector<std::string>{"Zeta.md", "_vorlagen/vorlage.md", "alpha.md", "archiv/_vorlagen/alt.md",
                                            "fm-title.md", "getting-started/index.md", "getting-started/install.md",
                                            "index.md", "only-index/index.md", "qm/SOP-QM-001.md",
                                            "qm/falscher-name.md", "qm/ohne-nummer.md", "qm/sop-qm-002.md",
                                            "release-notes.md"}));

  // A root whose own name starts with a dot yields no files, though its tree
  // lists them.
  TempDir dir;
  // The root itself is named .docs.
  dir.write(".docs/a.md", "# A\n");
  dir.write(".docs/.note.md", "# Note\n");
  auto hidden = NewRoot(dir / ".docs");
  EXPECT_TRUE(hidden->GetMarkdownFiles().paths.empty());
  // The one tree entry is a.md: the tree leaves out .note.md even though the walk would not.
  EXPECT_EQ(hidden->scanDir(hidden->dir())->size(), 1u);
  // Hidden files below a visible root are walked (only hidden folders are skipped).
  auto visible = NewRoot(dir.path());
  // The only files here lie inside the hidden .docs folder, so the walk from the parent finds
  // none.
  EXPECT_TRUE(visible->GetMarkdownFiles().paths.empty());
  dir.write("docs/.note.md", "# Note\n");
  // docs/.note.md is a hidden file in a visible folder, so it is the one file found.
  EXPECT_EQ(NewRoot(dir / "docs")->GetMarkdownFiles().paths.size(), 1u);
}

TEST(BrowseRoot, Titles) {
  TempDir dir;
  // A 130-character heading is cut to 120 characters followed by an ellipsis.
  const std::string longHeading(130, 'x');
  std::string thirtyLines;
  // Writes 31 lines, which pushes the late heading beyond the part that is scanned after the front
  // matter, so the front matter title is kept.
  for (int i = 0; i < 31; ++i) thirtyLines += "text\n";
  struct Case {
    std::string name;
    std::string content;
    std::string title;  // "!" for a failure
  };
  // Only a level-one heading with a space after "#" counts, and it ends before " ##". A heading
  // beats the front matter title. Front matter only starts at the first byte. Without a title the
  // file name is used with its last ".md" dropped and hyphens turned into spaces, without
  // capitals. A first line of 70000 bytes makes extraction fail, unless a heading comes before it.
  const std::vector<Case> cases = {
      {"heading.md", "intro\n#  Der Titel  \n", "Der Titel"},
      {"level2.md", "## Nicht hier\n#Auch nicht\n", "level2"},
      {"crlf.md", "# Mit CRLF\r\nText\r\n", "Mit CRLF"},
      {"cut.md", "# Teil eins ## Teil zwei\n", "Teil eins"},
      {"long.md", "# " + longHeading + "\n", std::string(120, 'x') + "…"},
      {"fm.md", "---\ntitle: \"Aus dem Kopf\"\n---\nText\n", "Aus dem Kopf"},
      {"fm-quote.md", "---\ntitle:'Einfach'\n---\n", "Einfach"},
      {"fm-heading.md", "---\ntitle: Kopf\n---\n# Überschrift\n", "Überschrift"},
      {"fm-late.md", "---\ntitle: Kopf\n---\n" + thirtyLines + "# Zu spät\n", "Kopf"},
      {"fm-unclosed.md", "---\ntitle: Offen\n# Im Kopf\n", "Offen"},
      {"dash-not-first.md", "\n---\ntitle: Kein Kopf\n---\n", "dash not first"},
      {"release-notes.md", "Nur Text\n", "release notes"},
      {"my-doc.v2.md", "", "my doc.v2"},
      {"overlong.md", std::string(70000, 'a') + "\n# Titel\n", "!"},
      {"overlong-after.md", "# Früh\n" + std::string(70000, 'a') + "\n", "Früh"},
  };
  for (const auto& c : cases) {
    // write returns the file's path, so the on-disk and in-memory extraction are checked to agree
    // on every case.
    auto t = ExtractTitle(dir.write(c.name, c.content));
    auto mem = ExtractTitleFromText(c.content, c.name);
    if (c.title == "!") {
      EXPECT_FALSE(t) << c.name;
      EXPECT_FALSE(mem) << c.name;
    } else {
      EXPECT_EQ(t.value_or("<failed>"), c.title) << c.name;
      EXPECT_EQ(mem.value_or("<failed>"), c.title) << c.name;
    }
  }
  EXPECT_FALSE(ExtractTitle(dir / "missing.md"));
  // Both a missing file and a folder yield no title.
  EXPECT_FALSE(ExtractTitle(dir.path()));

  // FormatTitle splits on hyphens and spaces, drops empty words and capitalises the first letter
  // of each word, also beyond ASCII; underscores stay inside a word.
  const std::vector<std::pair<std::string, std::string>> formatted = {
      {"release-notes", "Release Notes"}, {"my_file", "My_file"}, {"über  alles", "Über Alles"},
      {"-a--b-", "A B"},                   {"", ""},                {"ǆemal", "Ǆemal"}};
  for (const auto& [in, out] : formatted) EXPECT_EQ(FormatTitle(in), out) << in;
  // An empty path, "." and "/" give "Übersicht". Otherwise the last component, without a trailing
  // slash, is formatted.
  const std::vector<std::pair<std::string, std::string>> dirs = {
      {"", "Übersicht"}, {".", "Übersicht"}, {"/", "Übersicht"}, {"getting-started/", "Getting Started"},
      {"a/b/c-d", "C D"}};
  for (const auto& [in, out] : dirs) EXPECT_EQ(dirDisplayTitle(in), out) << in;
}

TEST(BrowseRoot, SharedTextOperations) {
  // Front matter is removed only when it starts at the first byte and is closed. Newlines right
  // after the closing marker are dropped, but a "\r" stops this. The closing "---" need not be on
  // a line of its own.
  const std::vector<std::pair<std::string, std::string>> stripped = {
      {"---\na: 1\n---\n\n\nText", "Text"},
      {"---\na: 1\n", "---\na: 1\n"},
      {"Text\n---\nx\n---\n", "Text\n---\nx\n---\n"},
      {"---a---b", "b"},
      {"---\nx: 1\n---\r\nText", "\r\nText"},
  };
  for (const auto& [in, out] : stripped) EXPECT_EQ(stripFrontmatter(in), out);
  EXPECT_EQ(escapeHTML(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");

  // A sibling gets "..", the same folder gives ".", and a relative target is refused.
  EXPECT_EQ(*RelativePath("/a/b", "/a/b/c/d.md"), "c/d.md");
  EXPECT_EQ(*RelativePath("/a/b", "/a/x"), "../x");
  EXPECT_EQ(*RelativePath("/a/b", "/a/b"), ".");
  EXPECT_FALSE(RelativePath("/a", "b"));

  EXPECT_TRUE(fileExists(kDocs, "index.md"));
  // fileExists is false for the folder qm as well as for a missing name.
  EXPECT_FALSE(fileExists(kDocs, "qm"));
  EXPECT_FALSE(fileExists(kDocs, "nothing.md"));

  // Time 0 falls in 1969 or 1970 in every local zone, so only the century prefix is checked.
  EXPECT_TRUE(rfc3339Local(0).starts_with("19"));
}

}  // namespace
}  // namespace tarnwick::browse
