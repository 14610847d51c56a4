/*
 * Tests the operation table that the page calls into. Each entry is found by its name or by an id,
 * which is the 32-bit FNV-1a hash of the name with "main.App." in front. Each entry also declares
 * the arguments that checkArguments validates and holds a handler that runs against an App. The
 * first two tests check that the table is complete and that arguments are validated, without
 * running any handler. The later tests build an App, sometimes with a config store in a temporary
 * folder and a fake shell, and call handlers through the table to check the JSON they return. The
 * Records test fixes key order and empty-list output of toJson.
 */
#include "app/services.h"

#include <gtest/gtest.h>

#include <set>

#include "app/fake_shell.h"
#include "support/temp_dir.h"

using namespace tarnwick;
using app::checkArguments;
using app::findOperation;
using app::fnv1a32;

namespace {

// Every operation the page may call, with its number of arguments.
const std::pair<const char*, size_t> expected[] = {
    {"AddPathToWhitelist", 1},
    {"AddURLToWhitelist", 1},
    {"AnalyzeText", 1},
    {"AnalyzeZNX", 1},
    {"BrowseDocuments", 1},
    {"BrowseLinks", 3},
    {"BrowseRender", 3},
    {"BrowseSearch", 2},
    {"BrowseSource", 2},
    {"BrowseTree", 1},
    {"CheckExternalURL", 1},
    {"ChooseDocumentRoot", 0},
    {"CloseApp", 0},
    {"ExportHTML", 3},
    {"ExportPDF", 3},
    {"FileChangedOnDisk", 1},
    {"ForgetFile", 1},
    {"GetDocumentRoot", 0},
    {"GetFileTitle", 1},
    {"GetInitialContent", 0},
    {"GetPDFPreviewNoImages", 0},
    {"GetPDFWatermark", 0},
    {"GetParentDir", 1},
    {"GetStartup", 0},
    {"GetStyleCSS", 1},
    {"GetVersion", 0},
    {"IsPathAllowed", 1},
    {"IsURLAllowed", 1},
    {"LoadFormValues", 0},
    {"MenuNewTab", 0},
    {"MenuOpenFile", 0},
    {"MenuSaveAsFile", 0},
    {"MenuSaveFile", 0},
    {"OpenBrowseWindow", 2},
    {"OpenDocumentRoot", 0},
    {"OpenFile", 0},
    {"OpenTemplatesFolder", 0},
    {"PreviewPDF", 2},
    {"PrintPDF", 3},
    {"ReadFile", 1},
    {"RecoveryDiscard", 1},
    {"RecoveryDrop", 1},
    {"RecoveryList", 0},
    {"RecoveryWrite", 4},
    {"RecoveryWriteText", 4},
    {"ReloadFile", 1},
    {"RenderMarkdown", 2},
    {"RenderZNXTemplate", 2},
    {"ResolveRelativePath", 2},
    {"SaveFile", 2},
    {"SaveFileAs", 2},
    {"SaveFilledForm", 4},
    {"SetInitialFile", 1},
    {"SetPDFPreviewNoImages", 1},
    {"SetPDFWatermark", 1},
    {"SetUnsavedChanges", 1},
    {"SetWindowTitle", 1},
    {"SuggestZNXRefNo", 3},
    {"TemplatesFolder", 0},
    {"TextDrop", 1},
    {"TextEdit", 6},
    {"TextPut", 3},
    {"UpdateMenu", 1},
    {"ZNXDocVersion", 0},
    {"ZNXFieldAt", 3},
    {"ZNXFillForm", 2},
    {"ZNXFitTable", 3},
    {"ZNXFormRefOf", 1},
    {"ZNXFormSchema", 1},
    {"ZNXFormatField", 1},
    {"ZNXIsFormRecord", 1},
    {"ZNXMoveHeader", 1},
    {"ZNXRemoveSignature", 1},
    {"ZNXSignatureState", 1},
    {"ZNXTemplates", 0},
};

// The three known-answer hashes come first, so a wrong hash function fails here before the id
// comparisons below, which all derive from it.
TEST(ServiceTable, HoldsEveryOperationOnceWithItsHashId) {
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);

  // Equal sizes, together with every listed name being found, means the table holds exactly these
  // operations; a name added to the table but not to the list fails here.
  EXPECT_EQ(app::operations().size(), std::size(expected));
  std::set<std::uint32_t> ids;
  for (const auto& [name, argc] : expected) {
    SCOPED_TRACE(name);
    const app::Operation* op = findOperation(name);
    // ASSERT ends the test on a missing name, because op is dereferenced right after.
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->args.size(), argc);
    // For example, GetVersion must carry the id fnv1a32("main.App.GetVersion").
    EXPECT_EQ(op->id, fnv1a32(std::string("main.App.") + name));
    // Lookup by id must return the very same entry object, so both lookups read one table.
    EXPECT_EQ(findOperation(op->id), op);
    ids.insert(op->id);
  }
  // The set drops duplicates, so a size below the list length means two names share an id and
  // lookup by id could not tell them apart.
  EXPECT_EQ(ids.size(), std::size(expected)) << "ids must not collide";
  // Lookup by name is case-sensitive: a lower-case first letter finds nothing.
  EXPECT_EQ(findOperation("getVersion"), nullptr);
}

TEST(ServiceTable, ChecksArgumentCountsAndTypes) {
  struct Case {
    const char* op;
    const char* args;
    const char* problem;  // nullptr: fits
  };
  const Case cases[] = {
      {"GetVersion", "[]", nullptr},
      {"GetVersion", "[1]", "GetVersion takes 0 arguments, got 1"},
      {"ReadFile", "[]", "ReadFile takes 1 argument, got 0"},
      {"ReadFile", "[\"/x\"]", nullptr},
      {"ReadFile", "[null]", "argument 1 (path) of ReadFile must be string, got null"},
      {"SetUnsavedChanges", "[\"true\"]",
       "argument 1 (flag) of SetUnsavedChanges must be boolean, got string"},
      {"ZNXFieldAt", "[\"x\", 1, 2]", nullptr},
      {"ZNXFieldAt", "[\"x\", 1.5, 2]",
       "argument 2 (line) of ZNXFieldAt must be integer, got number"},
      {"UpdateMenu", "[{}]", nullptr},
      {"UpdateMenu", "[null]", nullptr},  // an absent map travels as null
      {"UpdateMenu", "[[]]", "argument 1 (labels) of UpdateMenu must be object, got array"},
      {"BrowseLinks", "[\"/r\", \"a.md\", null]", nullptr},
      {"GetVersion", "{}", "arguments of GetVersion must be a JSON array"},
  };
  // The message names the 1-based argument position, the declared argument name and the JSON type
  // found; for example, 1.5 where an integer is declared reports "got number".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    // findOperation is dereferenced directly, so every op in the cases must be a name in the
    // table.
    auto problem = checkArguments(*findOperation(c.op), Json::parse(c.args));
    if (c.problem) {
      // value_or turns an unexpected pass into the text "fits", so the mismatch shows in the
      // failure output.
      EXPECT_EQ(problem.value_or("fits"), c.problem);
    } else {
      // The streamed *problem is evaluated only when the expectation fails, that is, only when a
      // problem is present.
      EXPECT_FALSE(problem) << *problem;
    }
  }
}

TEST(ServiceTable, HandlersAnswerWithThePageRecords) {
  test::TempDir dir;
  test::FakeShell shell;
  // The config store writes under the temporary folder, and the fake shell records emitted events,
  // so handlers touch no real settings or window.
  app::App application(std::make_unique<config::ConfigManager>(dir / "config.json"));
  application.setShell(&shell);
  auto call = [&](const char* name, Json args) {
    return findOperation(name)->handler(application, args);
  };

  EXPECT_EQ(*call("GetVersion", Json::array()), "1.9.1");
  // Before an initial file is set, the handler answers JSON null rather than an empty record.
  EXPECT_EQ(*call("GetInitialContent", Json::array()), nullptr);
  const std::string file = dir.write("a.md", "A");
  EXPECT_EQ(*call("SetInitialFile", Json::array({file})), nullptr);
  // Comparing dump() strings also fixes key order: path before content.
  EXPECT_EQ(call("GetInitialContent", Json::array())->dump(),
            Json({{"path", file}, {"content", "A"}}).dump());
  // The start-up record carries the same file, titled, and the PDF settings.
  const Json startup = *call("GetStartup", Json::array());
  EXPECT_EQ(startup["version"], "1.9.1");
  // The title is the file name of the initial file.
  EXPECT_EQ(startup["initial"].dump(), Json({{"path", file}, {"content", "A"}, {"title", "a.md"}}).dump());
  EXPECT_EQ(startup["pdfWatermark"], "");
  EXPECT_EQ(startup["pdfNoImages"], false);
  // A file outside every allowed path is refused; adding its folder allows it, so the allow-list
  // covers files under an added directory.
  EXPECT_EQ(*call("IsPathAllowed", Json::array({file})), false);
  EXPECT_EQ(*call("AddPathToWhitelist", Json::array({dir.path()})), nullptr);
  EXPECT_EQ(*call("IsPathAllowed", Json::array({file})), true);

  // The menu handler answers null and acts only through one shell event.
  EXPECT_EQ(*call("MenuSaveAsFile", Json::array()), nullptr);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "menu-save-file-as");

  // The text has front matter with doc_id and one field marker, so detection succeeds, the
  // reference number comes from doc_id and one field is counted.
  auto analysis = call("AnalyzeZNX", Json::array({"---\ndoc_id: SOP-QM-001\n---\n[@#x]\n"}));
  ASSERT_TRUE(analysis);
  EXPECT_EQ((*analysis)["detected"], true);
  EXPECT_EQ((*analysis)["document"]["refNo"], "SOP-QM-001");
  EXPECT_EQ((*analysis)["fields"].size(), 1u);

  // The script element is missing from the expected output, and the heading gets an id made from
  // its text.
  auto html = call("RenderMarkdown", Json::array({"# T\n\n<script>x</script>", "github"}));
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<h1 id=\"t\">T</h1>\n");
  // An unknown style still succeeds, answering CSS that carries a neutralised error comment
  // instead of failing the call.
  auto css = call("GetStyleCSS", Json::array({"no-such-style"}));
  ASSERT_TRUE(css);
  EXPECT_NE(css->get<std::string>().find("/* Error (neutralised) */"), std::string::npos);
}

// Default-constructed records still write every key, with empty lists as [] rather than null and
// numbers as 0.
TEST(Records, TravelWithTheirKeysAndNeverNullLists) {
  EXPECT_EQ(app::toJson(app::PDFResult{}).dump(),
            R"({"pages":[],"path":"","warnings":[],"ignored":[],"error":"","errorLine":0})");
  EXPECT_EQ(app::toJson(app::FormatFieldResult{"[@#a]", ""}).dump(),
            R"({"text":"[@#a]","error":""})");
  EXPECT_EQ(app::toJson(app::FileResult{"/a.md", "x"}).dump(), R"({"path":"/a.md","content":"x"})");
}

}  // namespace

namespace {

// An App without a config store is enough for these pure text operations; each answer is
// unwrapped, and an operation with nothing to change answers an empty string.
TEST(ServiceTable, DocumentOperationsAnswerEmptyWhenNothingChanges) {
  app::App application(nullptr);
  auto call = [&](const char* name, Json args) {
    auto r = findOperation(name)->handler(application, args);
    EXPECT_TRUE(r) << name;
    return r ? *r : Json();
  };
  // A bold header line with an ID and a version is moved into front matter as doc_id.
  const std::string legacy = "**Dokumenten-ID:** SOP-QM-001 | **Version:** 1.0\n# Titel\n";
  Json moved = call("ZNXMoveHeader", {legacy});
  EXPECT_NE(moved.get<std::string>().find("doc_id: SOP-QM-001"), std::string::npos) << moved;
  EXPECT_EQ(call("ZNXMoveHeader", {"# Nothing to move\n"}), "");

  const std::string table = "| a | b |\n|---|---|\n| long content | x |\n";
  // A table with long cell content is refitted, while text without a table gives an empty string.
  EXPECT_NE(call("ZNXFitTable", {table, 1, "content"}), "");
  EXPECT_EQ(call("ZNXFitTable", {"no table\n", 1, "content"}), "");

  // Text without a signature is neither signed nor intact and has an empty signer and time.
  EXPECT_EQ(call("ZNXSignatureState", {"# x\n"}),
            Json::parse(R"({"signed":false,"intact":false,"signedBy":"","signedAt":""})"));
  // Removing a signature that is absent returns the text unchanged, not an empty string.
  EXPECT_EQ(call("ZNXRemoveSignature", {"# unsigned\n"}), "# unsigned\n");
}

}  // namespace
