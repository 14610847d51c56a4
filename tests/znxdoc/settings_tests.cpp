// znxdoc's reading of front matter and layout file: the faults a document
// can have, each at the line of its key, and what the settings print.
#include <gtest/gtest.h>

#include <string>

#include "znxdoc/job.h"
#include "znxdoc/settings.h"

namespace tarnwick::znxdoc {
namespace {

TEST(ZnxdocSettings, FaultsOfTheDocumentNameTheLineOfTheirKey) {
  struct Case {
    const char* name;
    std::string doc;
    // The line is 1-based and counts over the whole document text.
    int64_t line;
    const char* message;
  };
  const Case cases[] = {
      {"unknown page size", "---\ntitle: A\npage-size: A7\n---\n# A\n", 3, "unbekannte Seitengröße „A7“"},
      {"bad margin", "---\ntitle: A\nauthor: B\nmargin: 2 Finger\n---\n", 4, "ungültiger Seitenrand „2 Finger“"},
      {"five margins", "---\nmargin: 1mm 2mm 3mm 4mm 5mm\n---\n", 2, "ungültiger Seitenrand"},
      {"invalid YAML", "---\ntitle: A\nauthor: [unclosed\n---\n", 3, "ungültiges YAML im Front Matter"},
      {"font size", "---\nfont-size: riesig\n---\n", 2, "ungültige Schriftgröße für „font-size“"},
      {"heading sizes", "---\nheading-sizes: [20pt, zwei]\n---\n", 2, "ungültige Schriftgröße für „heading-sizes“"},
      {"accent", "---\naccent: \"red; background: url(x)\"\n---\n", 2, "ungültige Farbe"},
      {"code theme", "---\ncode-theme: neon\n---\n", 2, "unbekannter Wert „neon“ für „code-theme“"},
      {"landscape not a flag", "---\nlandscape: vielleicht\n---\n", 2, "„landscape“ erwartet true oder false"},
      {"language", "---\nlang: deutsch!\n---\n", 2, "ungültige Sprache"},
      {"page break", "---\npage-break-before: h9\n---\n", 2, "„page-break-before“ erwartet"},
      {"not a mapping", "---\n- a\n- b\n---\n", 2, "keine Zuordnung"},
      {"margins eat the page", "---\npage-size: A6\nmargin: 60mm\n---\n", 3, "Seitenränder lassen keinen Platz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument is the date that "date: today" resolves to. Fixing it keeps the results
    // independent of the clock.
    auto read = readSettings(c.doc, "", "2026-12-17");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().line, c.line);
    // The message is matched as a substring, so wording around the expected part may change.
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().message;
  }
}

TEST(ZnxdocSettings, LinesCountFromTheWholeFileAfterASignatureBlock) {
  const std::string doc =
      "---\nsignature:\n  doc_no: SOP-QM-001\n  signed_by: Anna Muster\n---\n"
      "---\ntitle: A\npage-size: Tabloid-XL\n---\n# A\n";
  auto read = readSettings(doc, "", "2026-12-17");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().line, 8);
}

// doc_id, version and meta with its nested schema add no warning. Exactly four warnings are
// expected, in the order their keys appear.
TEST(ZnxdocSettings, KeysThatCannotBePrintedAreWarnedAboutByName) {
  auto read = readSettings(
      "---\ndoc_id: SOP-QM-001\nversion: 1\npdf-standard: PDF/A-2b\nslides: true\nallow-http: true\nfoo: 1\nmeta:\n    schema: x\n---\n",
      "", "2026-12-17");
  ASSERT_TRUE(read.has_value());
  const auto& w = read->warnings;
  ASSERT_EQ(w.size(), 4u);
  EXPECT_NE(w[0].find("„pdf-standard“"), std::string::npos);
  EXPECT_NE(w[0].find("Zeile 4"), std::string::npos);
  EXPECT_NE(w[1].find("„slides“"), std::string::npos);
  EXPECT_NE(w[2].find("„allow-http“"), std::string::npos);
  EXPECT_NE(w[3].find("unbekannter Schlüssel „foo“"), std::string::npos);
}

// margin is ordered top, right, bottom, left, and all values are in millimetres.
TEST(ZnxdocSettings, PageGeometryFromSizeOrientationAndMargins) {
  struct Case {
    const char* front;
    double width, height, top, right, bottom, left;
  };
  // With no keys, the page is A4 with margins of 25, 18, 22 and 18. Landscape turns A5 into 210 ×
  // 148. 1in gives 25.4. Two values set vertical then horizontal. A bare 12 counts as millimetres,
  // and sides left unset keep their defaults.
  const Case cases[] = {
      {"", 210, 297, 25, 18, 22, 18},
      {"page-size: a5\nlandscape: true\n", 210, 148, 25, 18, 22, 18},
      {"page-size: Letter\nmargin: 1in\n", 215.9, 279.4, 25.4, 25.4, 25.4, 25.4},
      {"page-size: 100mm 150mm\nmargin: 2cm 1cm\n", 100, 150, 20, 10, 20, 10},
      {"margin:\n    top: 30mm\n    left: 12\n", 210, 297, 30, 18, 22, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front);
    // The empty case produces "---\n---\n", an empty front-matter block.
    auto read = readSettings(std::string("---\n") + c.front + "---\n", "", "2026-12-17");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_NEAR(read->pageWidth, c.width, 0.01);
    EXPECT_NEAR(read->pageHeight, c.height, 0.01);
    EXPECT_NEAR(read->margin[0], c.top, 0.01);
    EXPECT_NEAR(read->margin[1], c.right, 0.01);
    EXPECT_NEAR(read->margin[2], c.bottom, 0.01);
    EXPECT_NEAR(read->margin[3], c.left, 0.01);
  }
}

// Header and footer fields hold CSS content values: literal text is quoted, and page numbers
// become counter(page) and counter(pages).
TEST(ZnxdocSettings, RunningHeaderAndFooterDefaultsAndOverrides) {
  // A ZNX document: reference number, title and version on top, page numbers below.
  auto znx = readSettings("---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\ntitle: Kühlräume\n---\n", "", "2026-12-17");
  ASSERT_TRUE(znx.has_value());
  // By default, doc_id goes on the left, the title in the centre, and "Version " plus the version
  // on the right.
  EXPECT_EQ(znx->header.left, "\"SOP-QM-001\"");
  EXPECT_EQ(znx->header.center, "\"Kühlräume\"");
  EXPECT_EQ(znx->header.right, "\"Version 1.0\"");
  EXPECT_EQ(znx->footer.center, "\"Seite \" counter(page) \" von \" counter(pages)");

  // Tarnwick's layout file gives the header; the title goes in the middle.
  auto layout = readSettings("---\ntitle: Kühlräume\n---\n",
                             "lang: en\nwatermark: ENTWURF\nheader:\n    left: Standardarbeitsanweisung\n    right: SOP-QM-001 · Version 1.0\n",
                             "2026-12-17");
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->header.left, "\"Standardarbeitsanweisung\"");
  EXPECT_EQ(layout->header.center, "\"Kühlräume\"");
  EXPECT_EQ(layout->header.right, "\"SOP-QM-001 · Version 1.0\"");
  EXPECT_EQ(layout->watermark, "ENTWURF");
  EXPECT_EQ(layout->lang, "en");

  // The document's own header and footer, with placeholders; the watermark of
  // the layout file (chosen at print time) wins over the document's.
  auto own = readSettings(
      "---\ndoc_id: VA-X-1\ntitle: T\nlabel: Intern\ndate: today\nwatermark: KOPIE\n"
      "header:\n    left: \"{doc_id}\"\n    right: \"{label}\"\nfooter: \"{date} – {page}/{pages}\"\n---\n",
      "watermark: ENTWURF\n", "2026-12-17");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->header.left, "\"VA-X-1\"");
  // A document that sets its own header gets an empty centre rather than its title.
  EXPECT_EQ(own->header.center, "");
  EXPECT_EQ(own->header.right, "\"Intern\"");
  // {date} takes the date argument because date is "today". {page} and {pages} become counters,
  // with the text between them split into quoted strings.
  EXPECT_EQ(own->footer.center, "\"2026-12-17 – \" counter(page) \"/\" counter(pages)");
  EXPECT_EQ(own->watermark, "ENTWURF");

  // false turns the running header and footer off.
  auto off = readSettings("---\nheader: false\nfooter: false\n---\n", "", "2026-12-17");
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->header.center, "");
  EXPECT_EQ(off->footer.center, "");
}

TEST(ZnxdocSettings, DocumentTextReachesTheStyleSheetOnlyQuoted) {
  // Quotes and backslashes get a backslash. <, > and newline become hex escapes followed by a
  // space, which ends the escape, so "</style>" cannot survive.
  EXPECT_EQ(cssString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(cssString("x</style><script>"), "\"x\\3c /style\\3e \\3c script\\3e \"");
  EXPECT_EQ(cssString("line\nbreak"), "\"line\\a break\"");
  // The font value tries to close the rule, and the title tries to close the style element.
  auto read = readSettings("---\nfont: \"Evil\\\"; } body { display: none\"\ntitle: \"}</style>\"\n---\n", "", "2026-12-17");
  ASSERT_TRUE(read.has_value());
  const auto css = pageCss(*read);
  EXPECT_EQ(css.find("</style>"), std::string::npos);
  // The would-be rule stays inside the quoted font name.
  EXPECT_NE(css.find("--znx-md-font: \"Evil\\\"; } body { display: none\", sans-serif;"), std::string::npos) << css;
}

TEST(ZnxdocSettings, ThePrintPageKeepsTheDocumentInertData) {
  auto read = readSettings("# A\n", "", "2026-12-17");
  ASSERT_TRUE(read.has_value());
  const std::string hostile = "</script><script>alert(1)</script><!-- __ZNXDOC_NONCE__";
  // The text tries to close the script element and open its own, and it carries the nonce marker
  // as plain text.
  const auto html = printPageHtml(*read, hostile, "n0nce");
  EXPECT_NE(html.find("default-src 'none'; script-src 'nonce-n0nce'"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
  EXPECT_NE(html.find("\\u003c/script>\\u003cscript>alert(1)"), std::string::npos);
  EXPECT_NE(html.find("__ZNXDOC_NONCE__"), std::string::npos);  // the document's text, left as written
  EXPECT_EQ(html.find("__ZNXDOC_JOB__"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::znxdoc
