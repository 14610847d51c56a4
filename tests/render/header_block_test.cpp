/*
 * Checks the HTML written for a document's header block and for raw HTML in the source. The helper
 * mapping turns YAML text into a MetaMapping. The constant fragments kOpen, kKey, kValue and
 * kClose spell out the front-matter table's exact markup, and row joins them, so the table can be
 * compared byte for byte. Further tests cover single value formatting, the German ZNX info box
 * built from the raw source, and the two raw-HTML writers.
 */
#include "render/header_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/markdown.h"

namespace tarnwick::render {
namespace {

// When the parse result or the document it holds tests false, this records a test failure and
// returns nullopt, so callers can pass the result straight to renderFrontMatter.
std::optional<MetaMapping> mapping(std::string_view yaml) {
  auto doc = znx::yaml::parse(yaml);
  EXPECT_TRUE(doc && *doc) << yaml;
  if (!doc || !*doc) return std::nullopt;
  return metaMapping(**doc);
}

// Opening markup shared by every table. It is matched as a whole, so any change to the renderer's
// classes or nesting shows up as a byte mismatch.
constexpr std::string_view kOpen =
    R"(<details class="frontmatter-container not-prose mb-6 rounded-lg border text-xs overflow-hidden" open>)"
    R"(<summary class="cursor-pointer font-semibold px-4 py-2 select-none opacity-80 hover:opacity-100 flex items-center justify-between border-b">)"
    R"(<span>Metadata &amp; Properties</span><span class="text-[10px] opacity-60 font-mono">YAML</span></summary>)"
    R"(<div class="p-3 overflow-x-auto"><table class="frontmatter-table w-full border-collapse"><tbody>)";
constexpr std::string_view kKey =
    R"(<tr><td class="font-medium text-slate-500 dark:text-slate-400 pr-4 py-1 align-top whitespace-nowrap w-24">)";
constexpr std::string_view kValue = R"(</td><td class="text-slate-900 dark:text-slate-100 py-1">)";
constexpr std::string_view kClose = "</tbody></table></div></details>";

// The key and value are inserted verbatim, so callers must pass already escaped text, as the
// &lt;x&gt; key below does.
std::string row(std::string_view key, std::string_view value) {
  return std::string(kKey) + std::string(key) + std::string(kValue) + std::string(value) + "</td></tr>";
}

// The YAML lists b first, yet the rows run a, b, c, d, so rows follow key order, not source order.
// A list becomes tag spans joined by a space, and null and true each get their own styled span.
TEST(FrontMatterTable, ByteForByteInKeyOrder) {
  std::string expected = std::string(kOpen) +
                         row("a", R"(<span class="frontmatter-tag">x</span> <span class="frontmatter-tag">y</span>)") +
                         row("b", "1") + row("c", R"(<span class="opacity-50 italic">null</span>)") +
                         row("d", R"(<span class="text-green-600 dark:text-green-400 font-semibold">true</span>)") +
                         std::string(kClose);
  EXPECT_EQ(renderFrontMatter(mapping("b: 1\na: [x, y]\nc: null\nd: true\n")), expected);
}

// A missing mapping and an empty one both give the empty string rather than an empty table.
TEST(FrontMatterTable, EmptyOrAbsentGivesNothing) {
  EXPECT_EQ(renderFrontMatter(std::nullopt), "");
  EXPECT_EQ(renderFrontMatter(MetaMapping{}), "");
}

// Worked values: 1.0 prints as 1, 1000000.0 as 1e+06 and 0.00001 as 1e-05, while 123456.5 and
// 0.0001 stay plain. The quoted '1.0' is a string, so it keeps its zero. Strings are escaped, the
// apostrophe as &#39;. A nested map prints as map[...] with keys sorted, and a nested list prints
// as [2 3] inside one tag span.
TEST(FrontMatterTable, Values) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"k: 1.0", "1"},
      {"k: 1000000.0", "1e+06"},
      {"k: 0.00001", "1e-05"},
      {"k: 123456.5", "123456.5"},
      {"k: 0.0001", "0.0001"},
      {"k: -42", "-42"},
      {"k: '1.0'", "1.0"},
      {"k: \"<b>&'\"", "&lt;b&gt;&amp;&#39;"},
      {"k: false", R"(<span class="text-red-600 dark:text-red-400 font-semibold">false</span>)"},
      {"k: ~", R"(<span class="opacity-50 italic">null</span>)"},
      {"k: {b: 2, a: x}", "map[a:x b:2]"},
      {"k: [1, [2, 3], true]",
       R"(<span class="frontmatter-tag">1</span> <span class="frontmatter-tag">[2 3]</span> <span class="frontmatter-tag">true</span>)"},
  };
  for (const auto& [yaml, value] : cases) {
    auto m = mapping(yaml);
    ASSERT_TRUE(m) << yaml;
    EXPECT_EQ(formatMetaValue(m->at("k")), value) << yaml;
  }
  // Keys are escaped as well: the key <x> appears as &lt;x&gt; in its row.
  auto m = mapping("<x>: 1");
  EXPECT_THAT(renderFrontMatter(m), ::testing::HasSubstr(row("&lt;x&gt;", "1")));
}

constexpr std::string_view kBoxOpen =
    R"(<div class="znx-docinfo"><div class="znx-docinfo-title">ZNX-Erweiterung · so liest der Vantorix dieses Dokument</div><dl>)";

// FB-QM-001 fills Kennung and, through its FB- prefix, Art. Version 1.0 appears as written, unlike
// the table, which prints 1.0 as 1. The two [@#...] markers are counted as two form fields, one of
// them reported as prefilled.
TEST(ZNXDocInfo, FormWithPrefilledField) {
  std::string src = "---\ndoc_id: FB-QM-001\nversion: 1.0\n---\nOrt: [@#ort ____] Notiz: [@#notiz ____]\n";
  EXPECT_EQ(renderZNXDocInfo(src),
            std::string(kBoxOpen) +
                "<dt>Kennung</dt><dd>FB-QM-001</dd><dt>Art</dt><dd>Formblatt (FB)</dd>"
                "<dt>Version</dt><dd>1.0</dd>"
                "<dt>Formularfelder</dt><dd>2, davon 1 aus einem Ereignis vorausgefüllt</dd></dl></div>");
}

// An unknown prefix lists the accepted ones. A missing doc_id marks both Kennung and Art with the
// missing class, and an empty event_kinds reads as applying generally. The "Gilt bei" row is left
// out when event_kinds is absent, and Titel only appears when title is set, escaped.
TEST(ZNXDocInfo, RowsByWhatTheDocumentHas) {
  struct Row {
    std::string_view source;
    std::string_view contains;
    std::string_view absent = {};
  };
  const Row rows[] = {
      {"---\ndoc_id: XY-1\n---\n", "<dt>Art</dt><dd>unbekannt (Präfix SOP-, VA-, FB- oder INFO-)</dd>"},
      {"---\nevent_kinds: []\n---\n",
       R"(<dt>Kennung</dt><dd class="znx-docinfo-missing">fehlt</dd><dt>Art</dt><dd class="znx-docinfo-missing">fehlt</dd>)"},
      {"---\nevent_kinds: []\n---\n", "<dt>Gilt bei</dt><dd>gilt allgemein</dd>"},
      {"---\ndoc_id: SOP-1\n---\n", "<dt>Art</dt>", "Gilt bei"},
      {"---\ndoc_id: VA-1\nevent_kinds: [a, b]\n---\n",
       R"(<dd><span class="frontmatter-tag">a</span> <span class="frontmatter-tag">b</span></dd>)"},
      {"---\ndoc_id: VA-1\ntitle: T <1>\ndescription: D\n---\n",
       "<dt>Titel</dt><dd>T &lt;1&gt;</dd><dt>Beschreibung</dt><dd>D</dd>"},
      {"---\ndoc_id: VA-1\n---\n", "<dt>Art</dt>", "Titel"},
  };
  for (const Row& r : rows) {
    std::string html = renderZNXDocInfo(r.source);
    EXPECT_THAT(html, ::testing::HasSubstr(std::string(r.contains))) << r.source;
    if (!r.absent.empty()) {
      EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr(std::string(r.absent))));
    }
  }
}

// Only a page-break div with no other attribute and an anchor carrying just a space-free id
// survive; the id may hold non-ASCII letters. Surrounding blanks are trimmed and a block ends in a
// newline. Everything else, comments included, becomes the empty string.
TEST(RawHTMLWriter, OnlyPageBreaksAndAnchors) {
  EXPECT_EQ(renderHTMLBlock("<div class=\"page-break\">\n</div>\n"), "<div class=\"page-break\">\n</div>\n");
  EXPECT_EQ(renderHTMLBlock("  <a id=\"s1\"></a>  \n"), "<a id=\"s1\"></a>\n");
  EXPECT_EQ(renderHTMLBlock("<div class=\"page-break\" style=\"x\"></div>"), "");
  EXPECT_EQ(renderHTMLBlock("<!--znx-signature x -->"), "");
  EXPECT_EQ(renderRawHTML("<a id=\"Über_1\">"), "<a id=\"Über_1\">");
  EXPECT_EQ(renderRawHTML("</a>"), "</a>");
  EXPECT_EQ(renderRawHTML("<a id=\"s 1\">"), "");
  EXPECT_EQ(renderRawHTML("<a href=\"x\">"), "");
  EXPECT_EQ(renderRawHTML("<!--! tip -->"), "");
}

}  // namespace
}  // namespace tarnwick::render
