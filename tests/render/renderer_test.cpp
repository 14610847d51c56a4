/*
 * Renders documents through one shared Renderer and checks its HTML, often byte for byte. The
 * helper render fixes the "github" style and turns a failed render into a test failure plus an
 * empty string. The tests cover the Markdown dialect and extensions, raw-HTML and link filtering,
 * heading identifiers, alerts and the header chosen for front matter. They also check that the
 * converter's own markup takes the one-pass sanitiser, that concurrent renders agree, and the
 * transforms and stylesheets used along the way.
 */
#include "render/renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "render/header_block.h"
#include "render/markdown.h"
#include "render/transforms.h"
#include "znx/analysis.h"
#include "../../bench/render_inputs.h"

namespace tarnwick::render {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Built on first use and shared by every test, including the six threads below, so Render must
// work concurrently on one const instance.
const Renderer& renderer() {
  static const Renderer r = NewRenderer();
  return r;
}

// A failed render is recorded rather than aborting the test, and yields an empty string so later
// comparisons still run.
std::string render(std::string_view md) {
  auto html = renderer().Render(md, "github");
  EXPECT_TRUE(html) << md;
  return html ? *html : std::string();
}

// An empty document with an empty style name still succeeds and gives empty text.
TEST(Render, EmptyDocumentGivesEmptyText) {
  auto html = renderer().Render("", "");
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "");
}

// An empty absent means no negative check; the loops test for emptiness before using it.
struct Case {
  std::string_view markdown;
  std::string_view contains;
  std::string_view absent = {};
};

// Each row: a document and a piece its HTML must hold, and optionally one it
// must not hold.
TEST(Render, DialectAndExtensions) {
  // Table alignment is dropped completely, with neither text-align nor align left behind. -- and
  // --- become en and em dashes, and << >> become guillemets. Unknown shortcodes stay as typed,
  // and inline math keeps *c* literal. Dollar amounts followed by a space are not math, and a soft
  // break stays a newline without br.
  const Case cases[] = {
      {"# Hello", R"(<h1 id="hello">Hello</h1>)"},
      {"~~gone~~", "<del>gone</del>"},
      {"www.example.com", R"(<a href="http://www.example.com" rel="nofollow">www.example.com</a>)"},
      {"- [x] done", R"(<input type="checkbox" checked="" disabled="">)"},
      {"| a | b |\n|:-:|--:|\n| 1 | 2 |", "<th>a</th>", "text-align"},
      {"| a | b |\n|:-:|--:|\n| 1 | 2 |", "<td>2</td>", "align"},
      {"x[^1]\n\n[^1]: note", R"(href="#fn-1")"},
      {"\"quoted\" -- and --- so...", "\u201cquoted\u201d \u2013 and \u2014 so\u2026"},
      {"it's", "it\u2019s"},
      {"<<x>> and <<y", "\u00abx\u00bb and \u00aby"},
      {"a >> b", "a \u00bb b"},
      {":smile:", "\U0001F604"},
      {":nosuchemoji:", ":nosuchemoji:"},
      {":octocat: and :smile:", "<p><span title=\"octocat\">:octocat:</span> and \U0001F604</p>"},
      // A numbered list keeps its first number, also after a code block
      // that interrupted it.
      {"3. three\n4. four", "<ol start=\"3\">\n<li>three</li>"},
      {"1. one\n\n```\ncode\n```\n\n2. two", "<ol start=\"2\">\n<li>two</li>"},
      {"1. one\n2. two", "<ol>\n<li>one</li>", "start="},
      {"`:smile:`", "<code>:smile:</code>"},
      {"$a_b *c*$", R"(<span class="math inline">\(a_b *c*\)</span>)"},
      {"costs $5 and $6", "costs $5 and $6", "math"},
      {"$$\nx^2\n$$", "<p><span class=\"math display\">\\[x^2\\]</span></p>"},
      {"$$ E = mc^2 $$", "<p><span class=\"math display\">\\[E = mc^2\\]</span></p>"},
      {"| $a$ | :smile: |\n|--|--|\n| 1 | 2 |", "<th><span class=\"math inline\">\\(a\\)</span></th>\n<th>\U0001F604</th>"},
      {"text\n\n    indented :smile:", "<pre><code>indented :smile:\n</code></pre>"},
      {"```\nplain\n```", "<pre><code>plain\n</code></pre>"},
      {"```nosuchlanguage\na < b\n```",
       "<pre><code class=\"language-nosuchlanguage\">a &lt; b\n</code></pre>"},
      {"soft\nbreak", "soft\nbreak", "<br"},
  };
  for (const Case& c : cases) {
    std::string html = render(c.markdown);
    EXPECT_THAT(html, HasSubstr(std::string(c.contains))) << c.markdown;
    if (!c.absent.empty()) {
      EXPECT_THAT(html, Not(HasSubstr(std::string(c.absent)))) << c.markdown;
    }
  }
}

// GitHub's own emoji have no Unicode form: each stays its shortcode, named
// in a title.
TEST(Render, GitHubOwnEmoji) {
  // Each name renders as a paragraph holding only a span titled with the name around the unchanged
  // shortcode.
  for (std::string_view name :
       {"accessibility", "atom", "basecamp", "basecampy", "bowtie", "copilot", "dependabot", "electron",
        "feelsgood", "finnadie", "fishsticks", "goberserk", "godmode", "hurtrealbad", "neckbeard",
        "octocat", "rage1", "rage2", "rage3", "rage4", "shipit", "squirrel", "suspect", "trollface"}) {
    const std::string code = ":" + std::string(name) + ":";
    EXPECT_EQ(render(code), "<p><span title=\"" + std::string(name) + "\">" + code + "</span></p>\n") << name;
  }
}

// Disallowed raw HTML is removed, not escaped. Script, comments and details vanish along with
// their contents, and a page-break div survives only with no other attribute. For inline tags such
// as b, span or an anchor without an acceptable id, only the tags go and their text stays, as in
// "x bold y".
TEST(Render, RawHTMLPolicy) {
  EXPECT_EQ(render("<script>alert(1)</script>"), "");
  EXPECT_EQ(render("<!-- note -->"), "");
  EXPECT_EQ(render("<!--* tooltip -->"), "");
  EXPECT_EQ(render("<details><summary>x</summary>y</details>"), "");
  EXPECT_EQ(render("<div class=\"page-break\"></div>"), "<div class=\"page-break\"></div>\n");
  EXPECT_EQ(render("<div class=\"page-break\">\n</div>"), "<div class=\"page-break\">\n</div>\n");
  EXPECT_EQ(render("<div class=\"page-break\" style=\"x\"></div>"), "");
  EXPECT_EQ(render("a <a id=\"s1\"></a> b"), "<p>a <a id=\"s1\"></a> b</p>\n");
  EXPECT_EQ(render("a <a id=\"s 1\">in</a> b"), "<p>a in b</p>\n");
  EXPECT_EQ(render("a <a href=\"x\">in</a> b"), "<p>a in b</p>\n");
  EXPECT_EQ(render("x <b>bold</b> <span onclick=\"x\">y</span>"), "<p>x bold y</p>\n");
}

// javascript, vbscript and ftp links lose the anchor but keep their text, and a data: image keeps
// alt but loses src. https, relative and fragment links get rel="nofollow".
TEST(Render, Links) {
  EXPECT_EQ(render("[x](javascript:alert(1))"), "<p>x</p>\n");
  EXPECT_EQ(render("[x](https://example.com/a)"),
            "<p><a href=\"https://example.com/a\" rel=\"nofollow\">x</a></p>\n");
  EXPECT_EQ(render("[x](other.md)"), "<p><a href=\"other.md\" rel=\"nofollow\">x</a></p>\n");
  EXPECT_EQ(render("![alt](data:image/png;base64,AAAA)"), "<p><img alt=\"alt\"></p>\n");
  // Text before a colon that is no scheme makes a relative address.
  EXPECT_EQ(render("[a](x(y):z)"), "<p><a href=\"x(y):z\" rel=\"nofollow\">a</a></p>\n");
  EXPECT_EQ(render("[r](<(https://a.org)>)"), "<p><a href=\"(https://a.org)\" rel=\"nofollow\">r</a></p>\n");
  EXPECT_EQ(render("[v](vbscript:x) [f](ftp://a.org)"), "<p>v f</p>\n");
  // Link text may nest brackets at any depth.
  EXPECT_EQ(render("[apply(c[, f[, p]])](#apply)"),
            "<p><a href=\"#apply\" rel=\"nofollow\">apply(c[, f[, p]])</a></p>\n");
}

// Changelogs set destinations off with no-break spaces; they are not part of
// the address, in definitions and inline links alike.
TEST(Render, NoBreakSpacesAroundDestinations) {
  // One or two U+00A0 before and after a destination are trimmed in references, inline links and
  // images alike.
  EXPECT_EQ(render("[#1] and [#2] and [i](\u00a0https://a.org/i\u00a0)\n\n"
                   "[#1]:\u00a0https://a.org/1\n[#2]:\u00a0\u00a0https://a.org/2\u00a0\n"),
            "<p><a href=\"https://a.org/1\" rel=\"nofollow\">#1</a> and "
            "<a href=\"https://a.org/2\" rel=\"nofollow\">#2</a> and "
            "<a href=\"https://a.org/i\" rel=\"nofollow\">i</a></p>\n");
  EXPECT_EQ(render("![p](\u00a0pic.png)"), "<p><img src=\"pic.png\" alt=\"p\"></p>\n");
}

// Repeated slugs get -1, -2 in order. An explicit {#intro} reserves its id, so a later automatic
// "Intro" becomes intro-1. Headings with no usable characters fall back to "heading", and a code
// span adds its text to the slug.
TEST(Render, HeadingIdentifiers) {
  EXPECT_EQ(render("# Intro\n# Intro\n# Intro"),
            "<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro-1\">Intro</h1>\n<h1 id=\"intro-2\">Intro</h1>\n");
  EXPECT_EQ(render("## Own {#custom .wide}"), "<h2 id=\"custom\" class=\"wide\">Own</h2>\n");
  EXPECT_EQ(render("# A {#intro}\n# Intro"),
            "<h1 id=\"intro\">A</h1>\n<h1 id=\"intro-1\">Intro</h1>\n");
  EXPECT_EQ(render("# ?\?\?\n# !!!"), "<h1 id=\"heading\">?\?\?</h1>\n<h1 id=\"heading-1\">!!!</h1>\n");
  EXPECT_EQ(render("Setext `code`\n==="), "<h1 id=\"setext-code\">Setext <code>code</code></h1>\n");
}

// Only an upper-case marker opening the quote's first line makes an alert, and text after the
// marker becomes the body. A lower-case marker, a marker after other text, or one inside a list
// item leaves a plain blockquote.
TEST(Render, Alerts) {
  EXPECT_EQ(render("> [!TIP]\n> Use it."),
            "<blockquote class=\"markdown-alert markdown-alert-tip\">\n<p>Use it.</p>\n</blockquote>\n");
  EXPECT_EQ(render("> [!WARNING] Careful"),
            "<blockquote class=\"markdown-alert markdown-alert-warning\">\n<p>Careful</p>\n</blockquote>\n");
  for (std::string_view plain : {"> [!note] x", "> Hinweis [!NOTE]", "> - [!NOTE] item"}) {
    EXPECT_THAT(render(plain), HasSubstr("<blockquote>\n")) << plain;
  }
}

// Plain front matter becomes the metadata table and never leaks into the body as text. A document
// with a doc_id gets the ZNX box instead, and then no table.
TEST(Render, FrontMatterTableOrZNXBox) {
  std::string plain = render("---\ntitle: x\n---\n# Body");
  EXPECT_THAT(plain, HasSubstr("frontmatter-table"));
  EXPECT_THAT(plain, HasSubstr("<h1 id=\"body\">Body</h1>"));
  EXPECT_THAT(plain, Not(HasSubstr("title: x")));

  std::string znx = render("---\ndoc_id: SOP-001\nversion: 1.0\n---\n# Body");
  EXPECT_THAT(znx, HasSubstr("<div class=\"znx-docinfo\">"));
  EXPECT_THAT(znx, Not(HasSubstr("frontmatter-table")));
}

// Bare addresses keep `&` as GFM writes it, and `&amp;` in them stands for
// `&` as everywhere else in Markdown text (not for the text "&amp;").
TEST(Render, AutolinksWithAmpersands) {
  // Trace: "&hl;" reads as an entity reference, so the autolink ends before it and it stays text
  // as &amp;hl;. A written &amp; in a bare address decodes to & and is written back as &amp; in
  // both href and text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"www.google.com/search?q=commonmark&hl=en",
       "<p><a href=\"http://www.google.com/search?q=commonmark&amp;hl=en\" rel=\"nofollow\">"
       "www.google.com/search?q=commonmark&amp;hl=en</a></p>\n"},
      {"www.google.com/search?q=commonmark&hl;",
       "<p><a href=\"http://www.google.com/search?q=commonmark\" rel=\"nofollow\">"
       "www.google.com/search?q=commonmark</a>&amp;hl;</p>\n"},
      {"see www.a.com/x&amp;y&amp;z",
       "<p>see <a href=\"http://www.a.com/x&amp;y&amp;z\" rel=\"nofollow\">www.a.com/x&amp;y&amp;z</a></p>\n"},
      {"https://a.com/?a=1&b=2&amp;c=3",
       "<p><a href=\"https://a.com/?a=1&amp;b=2&amp;c=3\" rel=\"nofollow\">https://a.com/?a=1&amp;b=2&amp;c=3</a></p>\n"},
      // Written links were decoded by the parser already: "&amp;amp;" is the text "&amp;".
      {"[http://a.com/x&amp;amp;y](http://a.com/x&amp;amp;y)",
       "<p><a href=\"http://a.com/x&amp;amp;y\" rel=\"nofollow\">http://a.com/x&amp;amp;y</a></p>\n"},
      {"<http://a.com/x&amp;amp;y>",
       "<p><a href=\"http://a.com/x&amp;amp;y\" rel=\"nofollow\">http://a.com/x&amp;amp;y</a></p>\n"},
  };
  for (const auto& [md, html] : cases) EXPECT_EQ(render(md), html) << md;
}

// `$$` blocks at the top level and inside quotes; a block needs its closing
// line before a code fence or a change of quote depth, otherwise its lines
// stay text and nothing after them is taken into the formula.
TEST(Render, DisplayMathBlocks) {
  // An opening $$ without its closing line stays literal text, and emphasis inside it still works.
  // A code fence or a change of quote depth before the closing line ends the attempt, so a $$
  // inside the fence stays code. A lone $$, with or without a newline, is a plain paragraph.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"$$\na\n= b\n$$\n\nafter", "<p><span class=\"math display\">\\[a\n= b\\]</span></p>\n<p>after</p>\n"},
      {"> $$\n> x^2\n> = y\n> - z\n> $$\n\nafter",
       "<blockquote>\n<p><span class=\"math display\">\\[x^2\n= y\n- z\\]</span></p>\n</blockquote>\n<p>after</p>\n"},
      {"> > $$\n> > a\n> > $$",
       "<blockquote>\n<blockquote>\n<p><span class=\"math display\">\\[a\\]</span></p>\n</blockquote>\n</blockquote>\n"},
      {"$$\nunclosed *x*\n\n# Heading\n\ntext",
       "<p>$$\nunclosed <em>x</em></p>\n<h1 id=\"heading\">Heading</h1>\n<p>text</p>\n"},
      {"$$\na\n```\n$$\n```", "<p>$$\na</p>\n<pre><code>$$\n</code></pre>\n"},
      {"> $$\n> a\n\n$$", "<blockquote>\n<p>$$\na</p>\n</blockquote>\n<p>$$</p>\n"},
      {"$$", "<p>$$</p>\n"},
      {"$$\n", "<p>$$</p>\n"},
  };
  for (const auto& [md, html] : cases) EXPECT_EQ(render(md), html) << md;
}

// What the converter and the header blocks write is cleaned in one pass; the
// full HTML parser (several times slower) is left for foreign markup.
TEST(Render, OwnMarkupTakesTheOnePassSanitiser) {
  // A generated corpus, a front-matter table with characters needing escapes, a ZNX form, and an
  // anchor with a page break and a footnote. Each must take the one-pass path, meaning
  // sanitizePlain returns a value, and must equal the tree sanitiser's result.
  const std::string docs[] = {
      inputs::corpus(64 * 1024),
      "---\ntitle: \"a & <b>\"\ntags: [x, y]\nn: null\n---\n# Body {#b .c}\n\n> [!WARNING]\n> careful\n",
      "---\ndoc_id: FB-QM-001\nversion: 1.0\nevent_kinds: []\n---\n# Form\n\nName: [@#name]\n",
      "Text[^n] with <a id=\"top\"></a> an anchor.\n\n<div class=\"page-break\"></div>\n\n[^n]: Note.\n",
  };
  for (const std::string& doc : docs) {
    std::string source = splitOneLineDisplayMath(doc);
    auto converted = convertMarkdown(source);
    ASSERT_TRUE(converted);
    // Chooses the header the way FrontMatterTableOrZNXBox shows, ZNX box when detected and table
    // otherwise. It is prepended so the header markup is checked too.
    std::string header = znx::Detect(source) ? renderZNXDocInfo(source) : renderFrontMatter(converted->frontMatter);
    std::string html = header + converted->html;
    std::optional<std::string> plain = renderer().policy().sanitizePlain(html);
    ASSERT_TRUE(plain) << doc.substr(0, 200);
    EXPECT_EQ(*plain, renderer().policy().sanitizeTree(html)) << doc.substr(0, 200);
  }
}

TEST(Render, ManyThreadsAtOnce) {
  // Tables, math, emoji and highlighted code (each thread keeps its own
  // tree-sitter parser) at once.
  const std::string doc =
      "# T\n\n| a | b |\n|---|---|\n| $x$ | ~~y~~ |\n\n:smile: <<q>> \"s\"\n\n"
      "```go\nfunc f() { return \"x\" }\n```\n\n```python\ndef g(): pass\n```\n";
  // The single-threaded result is the reference. It must contain a highlighted keyword, so the
  // threads really exercise the highlighter.
  const std::string expected = render(doc);
  ASSERT_THAT(expected, HasSubstr("<span class=\"k\">func</span>"));
  std::vector<std::thread> threads;
  // Atomic because all six threads may increment it; 6 × 50 = 300 renders must each equal the
  // reference.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (render(doc) != expected) ++mismatches;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

// "$$x$$" is split onto three lines, and leading indentation is repeated on each. "$$ $$" with
// nothing inside and "$$$$" are left alone, as are lines inside a code fence. Text without math,
// CRLF included, passes through unchanged.
TEST(Transforms, SplitOneLineDisplayMath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"$$x$$", "$$\nx\n$$"},
      {"  $$ a $$  ", "  $$\n  a\n  $$"},
      {"$$ $$", "$$ $$"},
      {"```\n$$x$$\n```", "```\n$$x$$\n```"},
      {"no math\r\nhere ", "no math\r\nhere "},
      {"$$$$", "$$$$"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(splitOneLineDisplayMath(in), out) << in;
}

// Generate counts repeats per slug. Put reserves an id, so the next Generate of it gets -1, and
// text with no slug characters becomes "heading".
TEST(Transforms, HeadingIDs) {
  HeadingIDs ids;
  EXPECT_EQ(ids.Generate("Intro"), "intro");
  EXPECT_EQ(ids.Generate("Intro"), "intro-1");
  ids.Put("x");
  EXPECT_EQ(ids.Generate("x"), "x-1");
  EXPECT_EQ(ids.Generate("..."), "heading");
}

// An unknown style name falls back to the github stylesheet, and the dark one differs from it.
// Both must end with the rule that neutralises the error class and define the k, s and c classes
// that highlighting emits.
TEST(StyleCSS, KnownAndFallbackStylesEndWithTheNeutralisedErrorRule) {
  const std::string rule =
      "\n/* Error (neutralised) */ .chroma .err { color: inherit; background-color: transparent; }\n";
  auto light = renderer().GetStyleCSS("github");
  auto dark = renderer().GetStyleCSS("github-dark");
  auto other = renderer().GetStyleCSS("no-such-style");
  ASSERT_TRUE(light && dark && other);
  EXPECT_NE(*light, *dark);
  EXPECT_EQ(*other, *light);
  for (const std::string* css : {&*light, &*dark}) {
    EXPECT_TRUE(css->ends_with(rule));
    EXPECT_THAT(*css, HasSubstr(".chroma .k {"));
    EXPECT_THAT(*css, HasSubstr(".chroma .s {"));
    EXPECT_THAT(*css, HasSubstr(".chroma .c {"));
  }
}

}  // namespace
}  // namespace tarnwick::render
