// The page's texts kept in the shell: changes in the page's UTF-16 positions
// applied to UTF-8 text, refused when they were made on another version, and
// read by the analysis and the recovery journal through the service table.
#include "app/page_texts.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/fake_shell.h"
#include "app/services.h"
#include "support/temp_dir.h"

using namespace tarnwick;
using app::PageTexts;
using app::utf16Offset;

TEST(PageTexts, CountsPositionsInUtf16Units) {
  // "a" (1 byte, 1 unit), "ä" (2, 1), "€" (3, 1), "😀" (4 bytes, 2 units), "b".
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80" "b";
  struct Case {
    int64_t units;
    std::optional<size_t> bytes;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {2, 3}, {3, 6}, {5, 10}, {6, 11},
      {4, std::nullopt},   // between the two halves of the emoji
      {7, std::nullopt},   // past the end
      {-1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Offset(text, c.units), c.bytes) << c.units;
}

TEST(PageTexts, AppliesChangesOnlyToTheVersionTheyWereMadeOn) {
  PageTexts texts;
  EXPECT_FALSE(texts.edit("t", 0, 1, 0, 0, "x")) << "an unknown text takes no change";
  texts.put("t", 1, "gr\xC3\xBC\xC3\x9F dich");  // "grüß dich"
  // "grüß dich" -> "grüß euch": units 5..9 replaced.
  EXPECT_TRUE(texts.edit("t", 1, 2, 5, 9, "euch"));
  EXPECT_EQ(texts.text("t"), "gr\xC3\xBC\xC3\x9F euch");
  EXPECT_FALSE(texts.edit("t", 1, 3, 0, 0, "x")) << "made on version 1, the shell holds 2";
  EXPECT_FALSE(texts.edit("t", 2, 3, 8, 20, "")) << "the range runs past the end";
  EXPECT_FALSE(texts.edit("t", 2, 3, 5, 4, "")) << "the range ends before it starts";
  EXPECT_EQ(texts.text("t"), "gr\xC3\xBC\xC3\x9F euch") << "refused changes leave the text alone";
  // Inserting before the umlaut and deleting the sharp s.
  EXPECT_TRUE(texts.edit("t", 2, 3, 3, 4, ""));
  EXPECT_TRUE(texts.edit("t", 3, 4, 2, 2, "o"));
  EXPECT_EQ(texts.text("t"), "gro\xC3\xBC euch");
  texts.drop("t");
  EXPECT_EQ(texts.text("t"), std::nullopt);
}

TEST(PageTexts, AnalysisAndJournalReadTheKeptText) {
  test::TempDir dir;
  test::FakeShell shell;
  app::App application(std::make_unique<config::ConfigManager>(dir / "config.json"));
  application.setShell(&shell);
  application.setRecoveryDir(dir / "recovery");
  auto call = [&](const char* name, Json args) { return app::findOperation(name)->handler(application, args); };

  EXPECT_FALSE(call("AnalyzeText", Json::array({"t1"}))) << "nothing kept yet";
  EXPECT_FALSE(call("RecoveryWriteText", Json::array({"t1", "", "Untitled", "t1"})));
  ASSERT_TRUE(call("TextPut", Json::array({"t1", 1, "---\ndoc_id: SOP-QM-001\n---\n[@#x]\n"})));
  auto edited = call("TextEdit", Json::array({"t1", 1, 2, 33, 33, "[@#y]\n"}));
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, true);
  auto stale = call("TextEdit", Json::array({"t1", 1, 3, 0, 0, "x"}));
  ASSERT_TRUE(stale);
  EXPECT_EQ(*stale, false);

  auto analysis = call("AnalyzeText", Json::array({"t1"}));
  ASSERT_TRUE(analysis);
  EXPECT_EQ((*analysis)["document"]["refNo"], "SOP-QM-001");
  EXPECT_EQ((*analysis)["fields"].size(), 2u);

  ASSERT_TRUE(call("RecoveryWriteText", Json::array({"t1", "", "Untitled", "t1"})));
  auto entries = application.RecoveryList();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0]["content"], "---\ndoc_id: SOP-QM-001\n---\n[@#x]\n[@#y]\n");
  ASSERT_TRUE(call("TextDrop", Json::array({"t1"})));
  EXPECT_FALSE(call("AnalyzeText", Json::array({"t1"})));
}
