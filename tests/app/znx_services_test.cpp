/*
 * Tests App's form, template and reference-number services through a fixture. The fixture puts a
 * config store under a temporary conf folder and connects a fake shell: queued answers are
 * returned as dialog results, one per dialog, and every dialog request is recorded for inspection.
 * Tests call App methods directly or go through the operation table with call(), which runs the
 * same handler the page reaches. useDocumentRoot must run before any call that should see the
 * document root, because it both allows the folder and makes it the root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/fake_shell.h"
#include "app/services.h"
#include "support/temp_dir.h"
#include "znx/form_record.h"

namespace tarnwick {
namespace {

using platform::DialogRequest;
using test::FakeShell;
using test::slurp;
using test::TempDir;

// A blank form: front matter with doc_id, version and title, a heading filled from the title, and
// one empty field named ort; it carries no form record.
const std::string kBlankForm =
    "---\ndoc_id: FB-QM-007\nversion: \"1\"\ntitle: Prüfung\n---\n\n# {{title}}\n\n[@#ort ____]\n";

// store points into the ConfigManager that app owns, so it is valid only while app lives.
struct ZNXServices : ::testing::Test {
  TempDir dir;
  FakeShell shell;
  std::unique_ptr<app::App> app;
  config::ConfigManager* store = nullptr;

  void SetUp() override {
    std::filesystem::create_directories(dir / "conf");
    auto owned = std::make_unique<config::ConfigManager>(dir / "conf/config.json");
    // The raw pointer is taken before ownership moves into App.
    store = owned.get();
    app = std::make_unique<app::App>(std::move(owned));
    app->setShell(&shell);
  }
  // A failed ASSERT inside this void helper returns from the helper only, not from the calling
  // test.
  void useDocumentRoot(const std::string& root) {
    std::filesystem::create_directories(root);
    ASSERT_TRUE(store->AddPath(root));
    ASSERT_TRUE(store->SetDocumentRoot(root));
  }
  // name must be an operation in the table, because the lookup result is dereferenced.
  Result<Json> call(const char* name, Json args) {
    return app::findOperation(name)->handler(*app, args);
  }
};

TEST_F(ZNXServices, SaveFilledFormNeverOverwritesTheBlankForm) {
  const std::string blank = dir.write("FB-QM-007.md", kBlankForm);
  znx::FormRef ref = znx::FormRefOf(kBlankForm);

  // The target is the blank form itself, so the save is refused and the file stays byte for byte
  // as written.
  auto refused = app->SaveFilledForm(kBlankForm, ref, "Anna", blank);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Die Datei ist kein ausgefülltes Formblatt und wird nicht überschrieben (die Vorlage "
            "bleibt unverändert). Bitte einen anderen Namen wählen.");
  EXPECT_EQ(slurp(blank), kBlankForm);

  const std::string target = dir / "filled.md";
  auto first = app->SaveFilledForm(kBlankForm, ref, "Anna", target);
  ASSERT_TRUE(first) << first.error().message;
  // The outer Result succeeded and the inner optional is set, meaning the save was not cancelled.
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->path, target);
  EXPECT_EQ(slurp(target), (*first)->content);
  // The saved file carries a form record with the filler, the hash of the blank form from its
  // FormRef, and a completion timestamp of at least 20 characters.
  auto record = znx::FormRecordOf(slurp(target));
  ASSERT_TRUE(record.found);
  EXPECT_EQ(record.record.filledBy, "Anna");
  EXPECT_EQ(record.record.form.sha256, ref.sha256);
  EXPECT_EQ(record.record.completedAt.size() >= 20, true) << record.record.completedAt;

  // An earlier filled form is replaced.
  auto second = app->SaveFilledForm((*first)->content, znx::FormRefOf((*first)->content), "Bert", target);
  // Overwriting a file that already holds a filled form is allowed, and the new record still
  // carries the blank form's hash.
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(znx::FormRecordOf(slurp(target)).record.filledBy, "Bert");
  EXPECT_EQ(znx::FormRecordOf(slurp(target)).record.form.sha256, ref.sha256);
  // A successful save moves the target to the front of the recent files.
  EXPECT_EQ(store->GetRecentFiles().front(), target);
}

TEST_F(ZNXServices, SaveFilledFormAsksForAName) {
  useDocumentRoot(dir / "docs");
  znx::FormRef ref = znx::FormRefOf(kBlankForm);
  // An empty dialog answer is a cancel: the call succeeds with an empty optional.
  shell.answers.push_back(std::string());
  auto cancelled = app->SaveFilledForm(kBlankForm, ref, "", "");
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  ASSERT_EQ(shell.dialogs.size(), 1u);
  const DialogRequest& d = shell.dialogs[0];
  EXPECT_EQ(d.title, "Ausgefülltes Formblatt speichern");
  // The default name is the docId, an underscore and a date part; only its length is fixed,
  // because the date changes from run to run.
  EXPECT_TRUE(d.defaultName.starts_with("FB-QM-007_")) << d.defaultName;
  EXPECT_EQ(d.defaultName.size(), std::string("FB-QM-007_2025-01-01.md").size());
  // With no target given, the dialog opens in the document root.
  EXPECT_EQ(d.startDir, dir / "docs");
  EXPECT_TRUE(d.canCreateFolders);
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "Markdown Files (*.md)");
  EXPECT_EQ(d.defaultExtension, ".md");

  // A failed dialog passes its message through; an empty FormRef has no docId, so the default name
  // falls back to the "Formblatt_" prefix.
  shell.answers.push_back(fail("dialog broke"));
  EXPECT_EQ(app->SaveFilledForm(kBlankForm, {}, "", "").error().message, "dialog broke");
  EXPECT_TRUE(shell.dialogs.back().defaultName.starts_with("Formblatt_"));

  // Through the service table, as the page and `tarnwick call` reach it.
  shell.answers.push_back(dir / "docs/out.md");
  // Through the table, the FormRef travels as JSON, and the empty path makes the handler ask the
  // shell, which answers the queued path.
  auto saved = call("SaveFilledForm", {kBlankForm, ref.toJson(), "Anna", ""});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ((*saved)["path"], dir / "docs/out.md");
  EXPECT_TRUE(znx::IsFormRecord(slurp(dir / "docs/out.md")));
}

TEST_F(ZNXServices, LoadFormValuesFromAChosenFile) {
  // good holds a string and a boolean; bad holds an array, which no form field can take.
  const std::string good = dir.write("v.json", R"({"ort": "Kühlraum", "ok": true})");
  const std::string bad = dir.write("w.json", R"({"ort": ["a"]})");
  shell.answers.push_back(good);
  auto values = call("LoadFormValues", Json::array());
  ASSERT_TRUE(values);
  // true comes back as the text "x", while the string is kept as it is.
  EXPECT_EQ(*values, Json::parse(R"({"ok": "x", "ort": "Kühlraum"})"));
  EXPECT_EQ(shell.dialogs[0].title, "Werte für das Formblatt laden");
  EXPECT_EQ(shell.dialogs[0].filters[0].name, "JSON (*.json)");
  EXPECT_EQ(shell.dialogs[0].filters[0].pattern, "*.json");

  shell.answers.push_back(bad);
  EXPECT_EQ(call("LoadFormValues", Json::array()).error().message,
            "Feld \"ort\": nur Text, Zahl oder true/false");
  // A cancelled dialog answers null, and a chosen file that does not exist makes the call fail.
  shell.answers.push_back(std::string());
  EXPECT_EQ(*call("LoadFormValues", Json::array()), nullptr);
  shell.answers.push_back(dir / "missing.json");
  EXPECT_FALSE(call("LoadFormValues", Json::array()));
}

TEST_F(ZNXServices, TemplatesAreSeededOnceAndUserTemplatesWin) {
  // The app's template folder is vorlagen inside the config folder, even before a root is set.
  const std::string appDir = dir / "conf/vorlagen";
  EXPECT_EQ(app->TemplatesFolder(), appDir);
  useDocumentRoot(dir / "docs");
  // A user template in the root's _vorlagen folder with the id sop, loaded next to the app's
  // templates.
  dir.write("docs/_vorlagen/sop.json",
            R"({"name": "Eigene SOP", "body": "sop.md", "category": "general", "fields": []})");
  dir.write("docs/_vorlagen/sop.md", "# Eigene\n");

  auto list = call("ZNXTemplates", Json::array());
  ASSERT_TRUE(list);
  // Nine entries in all, each non-sop one from the app folder, so the user's sop takes the place
  // of the built-in sop and the count stays at nine.
  ASSERT_EQ(list->size(), 9u);
  // Listing seeded the app folder, including an index file and a readme.
  EXPECT_TRUE(std::filesystem::exists(appDir + "/.znx-vorlagen.json"));
  EXPECT_TRUE(std::filesystem::exists(appDir + "/LIESMICH.md"));
  int mine = 0;
  for (const Json& t : *list) {
    // Every listed template loaded without problems.
    EXPECT_TRUE(t["problems"].empty()) << t.dump();
    if (t["id"] == "sop") {
      EXPECT_EQ(t["name"], "Eigene SOP");
      EXPECT_EQ(t["source"], dir / "docs/_vorlagen");
      ++mine;
    } else {
      EXPECT_EQ(t["source"], appDir);
    }
  }
  EXPECT_EQ(mine, 1);

  // Seeding happened once: a deleted template stays deleted in this process.
  std::filesystem::remove(appDir + "/leer.json");
  // Seeding runs once per App, so the removed template is not written back and the list shrinks to
  // eight.
  EXPECT_EQ(call("ZNXTemplates", Json::array())->size(), 8u);

  // An unknown id still succeeds; the error sits under the empty key of fieldErrors.
  auto notFound = call("RenderZNXTemplate", {"nope", Json::object()});
  EXPECT_EQ(notFound->dump(),
            R"({"content":"","fileName":"","fieldErrors":{"":"Vorlage nicht gefunden: nope"},"diagnostics":[]})");
  auto sop = call("RenderZNXTemplate", {"sop", Json::object()});
  EXPECT_EQ((*sop)["content"], "# Eigene\n");
  // The root holds only its own _vorlagen folder, which is not listed, so no references are known.
  EXPECT_TRUE(app->documentRefs().empty());
}

TEST_F(ZNXServices, DocumentsAreListedOnlyForDocrefFieldsAndWithinTheBound) {
  useDocumentRoot(dir / "docs");
  // listed counts calls to the lister and delay sets how long each call sleeps; both are captured
  // by reference and read on the lister's thread.
  std::atomic<int> listed = 0;
  std::chrono::milliseconds delay{0};
  app->setDocumentLister([&](const std::string&) {
    ++listed;
    std::this_thread::sleep_for(delay);
    return std::vector<znx::DocumentRef>{{"SOP-QM-001", "Reinigung"}, {"VA-QM-002", "Lenkung"}};
  });
  // The built-in templates choose no documents: the root is not listed.
  ASSERT_FALSE(app->ZNXTemplates().empty());
  EXPECT_EQ(listed, 0);

  // A user template with one docref field restricted to the prefix SOP.
  dir.write("docs/_vorlagen/bezug.json", R"({"name": "Bezug", "body": "bezug.md", "category": "general",
    "fields": [{"id": "sop", "label": "SOP", "type": "docref", "prefix": "SOP"}]})");
  dir.write("docs/_vorlagen/bezug.md", "Siehe {{sop}}\n");
  auto options = [&] {
    for (const auto& t : app->ZNXTemplates())
      if (t.id == "bezug") return t.fields.at(0).optionList;
    return std::vector<std::string>{{"missing"}};
  };
  // Only references with the field's prefix become options, so VA-QM-002 is dropped.
  EXPECT_EQ(options(), std::vector<std::string>{"SOP-QM-001"});
  EXPECT_EQ(listed, 1);

  // A root that takes too long: no documents, and the caller is not held up.
  app->setDocumentRefsBound(std::chrono::milliseconds(50));
  delay = std::chrono::milliseconds(400);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(options().empty());
  // The bound is 50 ms and each listing now sleeps 400 ms; returning within 350 ms shows that the
  // call did not wait the listing out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
  // Asked again while that listing runs: it is waited for, not started twice.
  EXPECT_TRUE(options().empty());
  // One listing for the first docref check and one for the slow root; the repeated call joined the
  // running listing instead of starting a third.
  EXPECT_EQ(listed, 2);
  app.reset();  // waits for the listing, which uses this test's variables
}

TEST_F(ZNXServices, WithoutAWritableFolderTheBuiltinSetIsRead) {
  // A plain file where the folder should be blocks seeding, so the built-in set is read directly
  // with source "builtin".
  dir.write("conf/vorlagen", "a file where the folder should be");
  auto list = app->ZNXTemplates();
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0].source, "builtin");

  // Without a config store there is no template folder, but the built-ins are still listed and
  // opening the folder fails.
  app::App bare(nullptr);
  EXPECT_EQ(bare.TemplatesFolder(), "");
  EXPECT_EQ(bare.ZNXTemplates().size(), 9u);
  EXPECT_EQ(bare.OpenTemplatesFolder().error().message, "no template folder");
}

TEST_F(ZNXServices, SuggestZNXRefNoFromTheDocumentFolder) {
  // With no document or root folder to search, numbering starts at 001.
  EXPECT_EQ(app->SuggestZNXRefNo("sop", "qm", ""), "SOP-QM-001");
  dir.write("here/a.md", "---\ndoc_id: SOP-QM-004\n---\n");
  // The active document's folder counts only when the allow-list allows it.
  EXPECT_EQ(app->SuggestZNXRefNo("sop", "qm", dir / "here/new.md"), "SOP-QM-001");
  ASSERT_TRUE(store->AddPath(dir / "here"));
  // Once the folder is allowed, the highest number found, 004, plus one gives 005.
  EXPECT_EQ(app->SuggestZNXRefNo("sop", "qm", dir / "here/new.md"), "SOP-QM-005");
  useDocumentRoot(dir / "root");
  dir.write("root/sub/b.md", "---\ndoc_id: SOP-QM-011\n---\n");
  // The root's subfolder holds 011, so the highest across both folders, plus one, gives 012;
  // upper-case SOP and QM give the same form as lower case.
  EXPECT_EQ(*call("SuggestZNXRefNo", {"SOP", "QM", dir / "here/new.md"}), "SOP-QM-012");
}

TEST_F(ZNXServices, DocumentOperationsThroughTheTable) {
  // The position 1, 2 falls inside the marker [@#a], so its spec names field a.
  EXPECT_EQ((*call("ZNXFieldAt", {"[@#a]", 1, 2}))["spec"]["name"], "a");
  // a is filled with "ja", which is written as x, and b, absent from the text, leaves no trace.
  EXPECT_EQ(*call("ZNXFillForm", {"[@#a]", {{"a", "ja"}, {"b", 1}}}), "[@#a x]");
  EXPECT_EQ((*call("ZNXFormSchema", {"[@#a]"})).size(), 1u);
  // A check field named a formats to its bare marker; an unknown kind answers a German error in
  // the record instead of failing.
  EXPECT_EQ(*call("ZNXFormatField", {{{"kind", "check"}, {"name", "a"}}}), Json::parse(R"({"text":"[@#a]","error":""})"));
  EXPECT_EQ((*call("ZNXFormatField", {{{"kind", "x"}}}))["error"], "Unbekannte Feldart \"x\".");
  EXPECT_EQ((*call("ZNXFormRefOf", {kBlankForm}))["docId"], "FB-QM-007");
  // A blank form carries no form record.
  EXPECT_EQ(*call("ZNXIsFormRecord", {kBlankForm}), false);
}

}  // namespace
}  // namespace tarnwick
