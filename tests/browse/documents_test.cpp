// The register of controlled documents and the source view.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "browse/documents.h"
#include "support/temp_dir.h"

namespace tarnwick::browse {
namespace {

using test::TempDir;

// The fixture tree shipped with the tests, whose files decide every expected row below.
const std::string kDocs = std::string(TARNWICK_TESTS_DIR) + "/browse/docs";

// Builds a ZNX document with front matter (doc_id, version, title), a heading and one empty field.
std::string znx(const std::string& id, const std::string& title) {
  return "---\ndoc_id: " + id + "\nversion: \"1.0\"\ntitle: " + title + "\n---\n\n# " + title + "\n\n[@#feld ____]\n";
}

TEST(BrowseDocuments, RegisterOfTheFixture) {
  // Paths are relative to the root, with forward slashes.
  auto docs = BrowseDocuments(kDocs);
  ASSERT_TRUE(docs) << docs.error().message;
  std::vector<std::string> rows;
  for (const auto& d : *docs)
    rows.push_back(d.path + " | " + d.refNo + " | " + d.kindLabel + " | " + d.version + " | " + d.title + " | " +
                   std::to_string(d.fields) + (d.nameMismatch ? " | mismatch" : ""));
  // Reference numbers first in byte order, the one without last; plain
  // Markdown, the user's _vorlagen folder and the link out of the root are
  // not listed, a deeper _vorlagen folder is.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "qm/falscher-name.md | FB-QM-003 | Formblatt (FB) | 2.0 | Temperaturprotokoll | 1 | mismatch",
                      "archiv/_vorlagen/alt.md | FB-QM-004 | Formblatt (FB) | 1.0 | Altes Formblatt | 0 | mismatch",
                      "qm/SOP-QM-001.md | SOP-QM-001 | Standardarbeitsanweisung (SOP) | 1.0 | Reinigung der Kühlräume | 1",
                      "qm/sop-qm-002.md | SOP-QM-002 | Standardarbeitsanweisung (SOP) | 1.0 | Wareneingang prüfen | 1",
                      "qm/ohne-nummer.md |  |  |  | Formular ohne Nummer | 1",
                  }));
  // The entry without a reference number also has an empty kind.
  EXPECT_EQ((*docs)[4].kind, "");
  // The JSON keeps this key order; kind is the short name "form", while kindLabel is the display
  // text.
  EXPECT_EQ(toJson(*docs)[0].dump(),
            R"j({"path":"qm/falscher-name.md","refNo":"FB-QM-003","kind":"form","kindLabel":"Formblatt (FB)",)j"
            R"j("version":"2.0","title":"Temperaturprotokoll","fields":1,"errors":0,"warnings":0,"nameMismatch":true})j");
}

// Two files share SOP-QM-002; z.md and c.md have a field but no front matter.
TEST(BrowseDocuments, CountsAndOrder) {
  TempDir dir;
  dir.write("b.md", znx("SOP-QM-002", "Zwei"));
  dir.write("a/b.md", znx("SOP-QM-002", "Zwei doppelt"));
  dir.write("z.md", "# Ohne\n\n[@#x ___]\n");
  dir.write("c.md", "# Ohne auch\n\n[@#y ___]\n");
  // A broken field and a wrong reference number: errors the checks report.
  dir.write("SOP-QM-001.md", "---\ndoc_id: SOP-QM-1\nversion: \"1.0\"\ntitle: Kaputt\n---\n\n# Kaputt\n\n[@#a ___\n");
  // roh.md holds bytes that are not valid UTF-8 after its front matter, yet it is listed with its
  // one field counted.
  dir.write("roh.md", std::string("---\ndoc_id: SOP-QM-003\n---\n\xff\xfe [@#f]\n"));
  auto docs = BrowseDocuments(dir.path());
  ASSERT_TRUE(docs);
  std::vector<std::string> paths;
  for (const auto& d : *docs) paths.push_back(d.path);
  // Byte order of the numbers: SOP-QM-1 after SOP-QM-003.
  EXPECT_EQ(paths, (std::vector<std::string>{"a/b.md", "b.md", "roh.md", "SOP-QM-001.md", "c.md", "z.md"}));
  // Index 3 is SOP-QM-001.md: its doc_id SOP-QM-1 differs from its name and its field is left
  // open, giving errors.
  EXPECT_GT((*docs)[3].errors, 0);
  EXPECT_TRUE((*docs)[3].nameMismatch);
  // b.md is named differently from its number, while c.md has no number, so it cannot mismatch.
  EXPECT_TRUE((*docs)[1].nameMismatch);
  EXPECT_FALSE((*docs)[4].nameMismatch);
  EXPECT_EQ((*docs)[2].fields, 1);

  // A file given as the root is an error that names the path.
  EXPECT_EQ(BrowseDocuments(dir / "b.md").error().message, "root path is not a directory: " + (dir / "b.md"));
}

TEST(BrowseSource, Documents) {
  // A folder resolves to its index.md, whose title is its first heading; 41 is the byte count of
  // that file.
  auto folder = BrowseSource(kDocs, "getting-started");
  ASSERT_TRUE(folder && *folder);
  EXPECT_EQ((*folder)->path, "getting-started/index.md");
  EXPECT_EQ((*folder)->title, "Erste Schritte");
  EXPECT_EQ((*folder)->size, 41);
  EXPECT_EQ((*folder)->toJson()["source"], "# Erste Schritte\n\nDie Seite des Ordners.\n");
  auto root = BrowseSource(kDocs, "");
  ASSERT_TRUE(root && *root);
  EXPECT_EQ((*root)->path, "index.md");

  // A folder without index.md succeeds with no source.
  auto none = BrowseSource(kDocs, "qm");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The front matter byte for byte, the body repaired.
  TempDir dir;
  // The extra spaces and the ## inside the front matter stay untouched; only the body line is
  // split before its heading marker, and the title is read without its quotes.
  const std::string fm = "---\ntitle:   \"Roh\"  \nx: a ## b\n---\n\n";
  dir.write("doc.md", fm + "Text ## Kopf\n");
  auto src = BrowseSource(dir.path(), "doc.md");
  ASSERT_TRUE(src && *src);
  EXPECT_EQ((*src)->source, fm + "Text\n## Kopf\n");
  EXPECT_EQ((*src)->title, "Roh");

  // Non-Markdown paths are refused; escape.md resolves outside the root, and backslashes count as
  // separators before the escape check.
  EXPECT_EQ(BrowseSource(kDocs, "assets/manual.pdf").error().message, "invalid argument");
  EXPECT_EQ(BrowseSource(kDocs, "escape.md").error().message, "security violation: escape.md is outside root " + kDocs);
  EXPECT_EQ(BrowseSource(kDocs, "..\\outside\\secret.md").error().message,
            "security violation: ../outside/secret.md escapes root " + kDocs);
  // A missing file fails.
  EXPECT_FALSE(BrowseSource(kDocs, "fehlt.md"));
}

// documentRefs gives the root's register as reference number and title, in register order,
// including the entry without a number.
TEST(BrowseDocuments, AreTheTemplatesReferences) {
  TempDir dir;
  std::filesystem::create_directories(dir / "conf");
  auto store = std::make_unique<config::ConfigManager>(dir / "conf/config.json");
  ASSERT_TRUE(store->AddPath(kDocs));
  ASSERT_TRUE(store->SetDocumentRoot(kDocs));
  app::App app(std::move(store));
  std::vector<std::string> refs;
  for (const auto& r : app.documentRefs()) refs.push_back(r.refNo + " " + r.title);
  EXPECT_EQ(refs, (std::vector<std::string>{"FB-QM-003 Temperaturprotokoll", "FB-QM-004 Altes Formblatt",
                                            "SOP-QM-001 Reinigung der Kühlräume", "SOP-QM-002 Wareneingang prüfen",
                                            " Formular ohne Nummer"}));
}

}  // namespace
}  // namespace tarnwick::browse
