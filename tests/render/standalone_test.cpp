/*
 * Tests HTML export. StandaloneHTML wraps an unescaped body and stylesheet in a fixed head, and
 * adds the inlined KaTeX sheet as a separate style block before the page CSS when the body holds a
 * katex or katex-display span. GetKatexCSSInline swaps each font's URLs for a single woff2 data
 * URL and returns the same string to every caller, including concurrent ones. ExportHTML asks the
 * shell's save dialog for a path and writes the StandaloneHTML document there. It yields an empty
 * path on cancel and an error when the dialog or the write fails.
 */
#include "render/standalone.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "app/fake_shell.h"
#include "support/temp_dir.h"

namespace tarnwick::render {
namespace {

// Shared prefix of every exported document; later tests measure offsets from its size.
const std::string kHead =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Tarnwick Export</title>\n";

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(StandaloneHTML, WrapsBodyAndCssWithoutKatexWhenNoFormula) {
  EXPECT_EQ(StandaloneHTML("<p>x</p>", ""),
            kHead + "<style>\n\n</style>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n");
  // Neither part is escaped: the body was sanitised by the page.
  EXPECT_EQ(StandaloneHTML("<p>a & b</p>", "p{color:red}"),
            kHead + "<style>\np{color:red}\n</style>\n</head>\n<body>\n<p>a & b</p>\n</body>\n</html>\n");
}

TEST(StandaloneHTML, AddsInlinedKatexSheetForTypesetFormulas) {
  for (std::string body : {"<span class=\"katex\">x</span>", "<span class=\"katex-display\">y</span>"}) {
    SCOPED_TRACE(body);
    std::string doc = StandaloneHTML(body, "p{}");
    ASSERT_TRUE(doc.starts_with(kHead + "<style>\n"));
    size_t katexEnd = doc.find("\n</style>\n");
    // The 8 skipped is the length of "<style>\n", so this extracts exactly the text between the
    // first style tags.
    std::string katex = doc.substr(kHead.size() + 8, katexEnd - kHead.size() - 8);
    EXPECT_EQ(katex, GetKatexCSSInline());
    EXPECT_TRUE(doc.substr(katexEnd).starts_with("\n</style>\n<style>\np{}\n</style>\n"));
  }
}

TEST(KatexCSS, EveryFontInlinedAsWoff2DataUrl) {
  std::string_view stored = GetKatexCSS();
  ASSERT_GT(stored.size(), 20000u);
  // 60 URLs are three formats for each of 20 fonts, and the inlined sheet keeps one woff2 data URL
  // per font.
  EXPECT_EQ(count(stored, "url(fonts/"), 60u);  // woff2, woff and ttf of 20 fonts
  const std::string& inlined = GetKatexCSSInline();
  EXPECT_EQ(count(inlined, "src:url(data:font/woff2;base64,"), 20u);
  EXPECT_EQ(count(inlined, "fonts/"), 0u);
  EXPECT_EQ(count(inlined, ".woff\""), 0u);
  EXPECT_GT(inlined.size(), 300000u);
  // The text around the fonts is kept: the first rule that follows a font face.
  EXPECT_NE(inlined.find(".katex{"), std::string::npos);
}

TEST(KatexCSS, ComputedOnceForConcurrentCallers) {
  // Four threads plus the main thread ask at once; equal addresses prove they all got the same
  // string object.
  std::vector<std::future<const std::string*>> callers;
  for (int i = 0; i < 4; ++i)
    callers.push_back(std::async(std::launch::async, [] { return &GetKatexCSSInline(); }));
  const std::string* first = &GetKatexCSSInline();
  for (auto& c : callers) EXPECT_EQ(c.get(), first);
}

TEST(ExportHTML, WritesTheChosenFileOrNothing) {
  test::TempDir dir;
  test::FakeShell shell;
  std::string target = dir / "out.html";
  // FakeShell hands out queued answers in order, one per dialog; each ExportHTML call below
  // consumes the next answer.
  shell.answers.push_back(target);
  auto written = ExportHTML(&shell, "<p>hi</p>", "p{}", "");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, target);
  EXPECT_EQ(test::slurp(target), StandaloneHTML("<p>hi</p>", "p{}"));
  ASSERT_EQ(shell.dialogs.size(), 1u);
  const auto& req = shell.dialogs[0];
  EXPECT_EQ(req.title, "Export to HTML");
  EXPECT_EQ(req.defaultName, "exported.html");
  EXPECT_EQ(req.defaultExtension, ".html");
  EXPECT_TRUE(req.canCreateFolders);
  ASSERT_EQ(req.filters.size(), 1u);
  EXPECT_EQ(req.filters[0].pattern, "*.html");

  // An empty answer is a cancel, which is a success with an empty path, not an error.
  shell.answers.push_back(std::string());  // cancelled
  // A non-empty fourth argument becomes the dialog's default file name instead of "exported.html".
  auto cancelled = ExportHTML(&shell, "<p>x</p>", "", "SOP-1.html");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");
  EXPECT_EQ(shell.dialogs.back().defaultName, "SOP-1.html");

  // No answer is queued here, so FakeShell's dialog fails and ExportHTML must return an error.
  auto failed = ExportHTML(&shell, "<p>x</p>", "", "");  // the dialog fails
  EXPECT_FALSE(failed);
  // A folder that does not exist makes the write fail, which must also surface as an error.
  shell.answers.push_back(dir / "missing/folder/out.html");
  EXPECT_FALSE(ExportHTML(&shell, "<p>x</p>", "", ""));
}

}  // namespace
}  // namespace tarnwick::render
