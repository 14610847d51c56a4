// Hostile Markdown through the whole renderer: every input renders, its
// text comes through, and the output is sanitised. How long each takes, and
// that it grows linearly, is measured in bench/render_bench.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../bench/render_inputs.h"
#include "render/highlight.h"
#include "render/renderer.h"
#include "znx/analysis.h"

namespace tarnwick::render {
namespace {

// Each hostile generator is asked for 20 KiB. Sanitising the rendered HTML once more must leave it
// byte for byte unchanged, which shows the renderer's output already lies within the policy.
TEST(Pathological, EveryInputRendersAndStaysSanitised) {
  const Renderer r = NewRenderer();
  for (const inputs::Pathological& p : inputs::pathological()) {
    std::string md = p.make(20 * 1024);
    auto html = r.Render(md, "github");
    ASSERT_TRUE(html) << p.name;
    EXPECT_EQ(r.policy().sanitize(*html), *html) << p.name;
  }
}

TEST(Pathological, WideTableKeepsEveryColumn) {
  const Renderer r = NewRenderer();
  // The expected counts tie wideTable's argument to 8 units per column: 24 gives 3 columns and
  // 9600 gives 1200. Each column must appear exactly once as th and once as td.
  for (size_t cols : {3u, 1200u}) {
    auto html = r.Render(inputs::wideTable(cols * 8), "github");
    ASSERT_TRUE(html);
    size_t th = 0, td = 0;
    // The search position advances by one after each hit, so the same tag is not counted twice and
    // the loop cannot stall.
    for (size_t p = 0; (p = html->find("<th>", p)) != std::string::npos; ++p) ++th;
    for (size_t p = 0; (p = html->find("<td>", p)) != std::string::npos; ++p) ++td;
    EXPECT_EQ(th, cols);
    EXPECT_EQ(td, cols);
  }
}

// 200 quote markers and 100 nested emphasis pairs both come out as exactly 32 levels, with
// matching closing tags. Deeper nesting is flattened, but the innermost text still reaches the
// output.
TEST(Pathological, DeepNestingIsCappedAndKeepsTheText) {
  const Renderer r = NewRenderer();
  auto count = [](const std::string& html, std::string_view tag) {
    size_t n = 0;
    for (size_t p = 0; (p = html.find(tag, p)) != std::string::npos; ++p) ++n;
    return n;
  };
  auto quotes = r.Render(inputs::repeat("> ", 200) + "deep\n", "github");
  ASSERT_TRUE(quotes);
  EXPECT_EQ(count(*quotes, "<blockquote>"), 32u);
  EXPECT_EQ(count(*quotes, "</blockquote>"), 32u);
  EXPECT_THAT(*quotes, ::testing::HasSubstr("<p>deep</p>"));
  auto emphasis = r.Render(inputs::repeat("*a ", 100) + "b" + inputs::repeat(" a*", 100), "github");
  ASSERT_TRUE(emphasis);
  EXPECT_EQ(count(*emphasis, "<em>"), 32u);
  EXPECT_EQ(count(*emphasis, "</em>"), 32u);
}

// Front matter whose aliases would stand for 43 million scalars is refused
// by the YAML reader wherever it is read: the table shows the block as
// written with the reason, the ZNX box and the analysis see no front matter
// values but a diagnostic, and nothing is expanded on the way.
TEST(Pathological, YamlAliasesAreShownAsWrittenNotExpanded) {
  const Renderer r = NewRenderer();
  const std::string bomb = inputs::yamlAliases();
  auto plain = r.Render(bomb + "Text\n", "github");
  ASSERT_TRUE(plain);
  // Output smaller than four times the input shows the aliases were never expanded, since
  // expansion would reach millions of scalars.
  EXPECT_LT(plain->size(), 4 * bomb.size());
  EXPECT_THAT(*plain, ::testing::HasSubstr("aliases expand too far"));
  // The block is echoed as written and escaped, so the anchor's & appears as &amp;. No metadata
  // table is built from it.
  EXPECT_THAT(*plain, ::testing::HasSubstr("h: &amp;h [*g,*g,*g,*g,*g,*g,*g,*g,*g]"));
  EXPECT_THAT(*plain, ::testing::Not(::testing::HasSubstr("frontmatter-table")));
  EXPECT_THAT(*plain, ::testing::HasSubstr("<p>Text</p>"));
  EXPECT_EQ(r.policy().sanitize(*plain), *plain);

  // Prefixing event_kinds turns the same alias block into a ZNX document. The box must still
  // render small, and the analysis below must read it without expanding the aliases.
  const std::string znxDoc = "---\nevent_kinds: []\n" + bomb.substr(4) + "Text\n";
  auto box = r.Render(znxDoc, "github");
  ASSERT_TRUE(box);
  EXPECT_LT(box->size(), 4 * znxDoc.size());
  EXPECT_THAT(*box, ::testing::HasSubstr("znx-docinfo"));

  // The analysis parses the front matter on its own path and must report the refusal as a
  // frontmatter-yaml diagnostic carrying the same reason.
  znx::Analysis analysis = znx::Analyze(znxDoc);
  bool reported = false;
  for (const auto& d : analysis.diagnostics)
    if (d.code == "frontmatter-yaml" && d.message.find("aliases expand too far") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
}

// Highlighting emits only short token classes such as k, s and c, with no inline colour. Colours
// therefore come from the stylesheet that GetStyleCSS provides.
TEST(Highlighting, TokenClassesWithoutColours) {
  const Renderer r = NewRenderer();
  auto html = r.Render("```go\nfunc main() { return \"x\" } // c\n```", "github");
  ASSERT_TRUE(html);
  EXPECT_THAT(*html, ::testing::StartsWith("<pre class=\"chroma\"><code class=\"language-go\">"));
  EXPECT_THAT(*html, ::testing::HasSubstr("<span class=\"k\">func</span>"));
  EXPECT_THAT(*html, ::testing::HasSubstr("<span class=\"s\">\"x\"</span>"));
  EXPECT_THAT(*html, ::testing::HasSubstr("<span class=\"c\">// c</span>"));
  EXPECT_THAT(*html, ::testing::Not(::testing::HasSubstr("color")));
}

// Both full names and short aliases must be known. For each one, the highlighted output with its
// tags removed must equal the input, with < and " written as entities.
TEST(Highlighting, EveryLanguageIsKnownAndKeepsTheText) {
  for (std::string_view lang : {"bash", "c", "cpp", "csharp", "css", "go", "html", "java", "javascript",
                                "json", "python", "ruby", "rust", "typescript", "tsx", "yaml", "sh",
                                "js", "ts", "py", "yml", "c++", "php", "sql", "toml", "kotlin", "kt",
                                "swift", "markdown", "md"}) {
    EXPECT_TRUE(knowsLanguage(lang)) << lang;
    auto out = highlightCode(lang, "x = 1 < 2 // \"a\" # b\n");
    ASSERT_TRUE(out) << lang;
    std::string text;
    bool inTag = false;
    // The input's own < is escaped, so every raw < and > in the output belongs to markup, and
    // skipping what lies between them leaves only the text.
    for (char c : *out) {
      if (c == '<') inTag = true;
      else if (c == '>') inTag = false;
      else if (!inTag) text += c;
    }
    EXPECT_EQ(text, "x = 1 &lt; 2 // &quot;a&quot; # b\n") << lang;
  }
  EXPECT_FALSE(knowsLanguage("nosuchlanguage"));
  // An unknown language yields no result at all, so the caller must fall back to plain code.
  EXPECT_FALSE(highlightCode("nosuchlanguage", "x"));
}

// One line of each language: the grammar is built in and its query gives
// the expected token class.
TEST(Highlighting, OneLinePerLanguage) {
  struct Line {
    std::string_view language, code, token;
  };
  const Line lines[] = {
      {"php", "<?php function f($x) { return \"a\"; }", "<span class=\"k\">function</span>"},
      {"php", "$n = strlen(\"a\"); // c", "<span class=\"nf\">strlen</span>"},
      {"sql", "SELECT id FROM t WHERE name = 'x'; -- c", "<span class=\"k\">SELECT</span>"},
      {"sql", "select 1; -- c", "<span class=\"c\">-- c</span>"},
      {"toml", "port = 8080 # c", "<span class=\"m\">8080</span>"},
      {"kotlin", "fun main() { val s = \"x\" }", "<span class=\"kd\">fun</span>"},
      {"swift", "func f() -> Int { return 1 }", "<span class=\"kt\">Int</span>"},
      {"markdown", "# Title\n", "<span class=\"gh\">Title</span>"},
  };
  // Each line must contain one expected span. PHP's strlen takes the function class nf, SQL
  // keywords are checked upper case with -- comments, and a Markdown heading's text takes gh.
  for (const Line& l : lines) {
    std::optional<std::string> html = highlightCode(l.language, l.code);
    ASSERT_TRUE(html) << l.language;
    EXPECT_THAT(*html, ::testing::HasSubstr(std::string(l.token))) << l.language << ": " << *html;
  }
  // No maintained grammar package: written plain.
  for (std::string_view lang : {"diff", "dockerfile"}) EXPECT_FALSE(knowsLanguage(lang)) << lang;
}

}  // namespace
}  // namespace tarnwick::render
