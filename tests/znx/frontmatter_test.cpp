/*
 * Tests front-matter reading in two layers. frontMatterBlock splits a text into its YAML and its
 * body, with the line where each starts. parseFrontMatter and ParseFrontMatter read that YAML into
 * a FrontMatter of known keys. The block cases cover a byte-order mark, a dot closer, carriage
 * returns, an unclosed block and a signature block in front. The reading cases show values kept as
 * written, wrong types emptying the whole result, and YAML errors placed on lines of the full
 * text. Empty or comment-only blocks give no document and no failure.
 */
#include "znx/frontmatter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using tarnwick::znx::FrontMatter;
using tarnwick::znx::FrontMatterBlock;
using tarnwick::znx::frontMatterBlock;
using tarnwick::znx::ParseFrontMatter;
using tarnwick::znx::parseFrontMatter;

namespace {

// The UTF-8 byte-order mark is skipped before an opening line but stays in the body when no block
// follows.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

TEST(ZnxFrontMatterBlock, SplitsYamlAndBodyWithTheirLines) {
  struct Case {
    const char* name;
    std::string text;
    bool found, unclosed;
    std::string yaml, body;
    int64_t yamlLine, bodyLine;
  };
  // This signature block takes four lines, so a front-matter block right after it starts four
  // lines later.
  const std::string signature = "---\nsignature:\n  signed_by: Anna\n---\n";
  // yamlLine is the 1-based line of the first YAML line, 2 in the plain case. bodyLine counts the
  // lines before the body: in the second case the closing line is 4 and two blank lines follow,
  // one holding a carriage return, so it is 6. A lone signature block gives bodyLine 4 while found
  // stays false. The opening line must be exactly three hyphens, with no trailing blank. A block
  // with no closing line is reported as unclosed, and the whole text stays body.
  const Case cases[] = {
      {"plain", "---\ndoc_id: X\n---\nText", true, false, "doc_id: X", "Text", 2, 3},
      {"empty lines before the body are dropped", "---\na: 1\nb: 2\n---\n\n\r\nText\n", true, false,
       "a: 1\nb: 2", "Text\n", 2, 6},
      {"byte-order mark before the block", std::string(kBom) + "---\na: 1\n---\nText", true, false,
       "a: 1", "Text", 2, 3},
      {"byte-order mark stays in a body without block", std::string(kBom) + "Text", false, false,
       "", std::string(kBom) + "Text", 0, 0},
      {"closed by dots", "---\na: 1\n...\nText", true, false, "a: 1", "Text", 2, 3},
      {"empty block", "---\n---\n", true, false, "", "", 2, 2},
      {"closing line at the very end", "---\na: 1\n---", true, false, "a: 1", "", 2, 3},
      {"carriage returns stay in the YAML lines", "---\r\na: 1\r\n---\r\n\r\nText", true, false,
       "a: 1\r", "Text", 2, 4},
      {"trailing space opens nothing", "--- \na: 1\n---\nText", false, false, "",
       "--- \na: 1\n---\nText", 0, 0},
      {"unclosed", "---\na: 1\nText", false, true, "", "---\na: 1\nText", 0, 0},
      {"only the opening line", "---", false, true, "", "---", 0, 0},
      {"after a front signature block", signature + "---\ndoc_id: X\n---\nText", true, false,
       "doc_id: X", "Text", 6, 7},
      {"signature block alone", signature + "Text", false, false, "", "Text", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontMatterBlock b = frontMatterBlock(c.text);
    EXPECT_EQ(b.found, c.found);
    EXPECT_EQ(b.unclosed, c.unclosed);
    EXPECT_EQ(b.yaml, c.yaml);
    EXPECT_EQ(b.body, c.body);
    EXPECT_EQ(b.yamlLine, c.yamlLine);
    EXPECT_EQ(b.bodyLine, c.bodyLine);
  }
}

TEST(ZnxFrontMatterRead, ValuesAsWrittenAndWrongTypesEmptyAll) {
  struct Case {
    const char* name;
    std::string yaml;
    FrontMatter want;
  };
  // Expectations follow FrontMatter's order: docId, title, version, description, eventKinds,
  // eventKindsSet. Values stay as written, so 1.0 is text, and only doc_id is trimmed. A scalar
  // event_kinds, or a list or mapping under a text key, empties every value. eventKindsSet still
  // stays true whenever an event_kinds key was present. Aliases resolve, and null values read as
  // empty.
  const Case cases[] = {
      {"plain version is text", "version: 1.0", {"", "", "1.0", "", {}, false}},
      {"quoted version", "version: \"1.0\"", {"", "", "1.0", "", {}, false}},
      {"reference number trimmed, title kept",
       "doc_id: \"  SOP-QM-001 \"\ntitle: \"  Lager  \"",
       {"SOP-QM-001", "  Lager  ", "", "", {}, false}},
      {"list of event kinds",
       "event_kinds: [OUT_OF_RANGE, NO_DATA]\ndescription: Kurz",
       {"", "", "", "Kurz", {"OUT_OF_RANGE", "NO_DATA"}, true}},
      {"block list",
       "event_kinds:\n  - DEVIATION\n  - FOO",
       {"", "", "", "", {"DEVIATION", "FOO"}, true}},
      {"empty list value", "event_kinds:", {"", "", "", "", {}, true}},
      {"single event kind empties everything",
       "title: T\nevent_kinds: OUT_OF_RANGE",
       {"", "", "", "", {}, true}},
      {"list where a text belongs", "doc_id: [a]\ntitle: T", {"", "", "", "", {}, false}},
      {"mapping where a text belongs", "title: {a: b}\ndoc_id: X", {"", "", "", "", {}, false}},
      {"alias",
       "description: &d Gemeinsam\ntitle: *d",
       {"", "Gemeinsam", "", "Gemeinsam", {}, false}},
      {"null values", "title: ~\nversion: null", {"", "", "", "", {}, false}},
      {"unknown keys are ignored here", "status: draft\ntitle: T", {"", "T", "", "", {}, false}},
      {"top level list", "- a\n- b", {"", "", "", "", {}, false}},
      {"event_kinds line with blanks before the colon",
       "event_kinds  : []",
       {"", "", "", "", {}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each YAML is wrapped in a closed block followed by the body Text.
    const std::string text = "---\n" + c.yaml + "\n---\nText";
    auto reading = parseFrontMatter(text);
    // Every case must read without failure, yield a document, and leave the body intact.
    EXPECT_FALSE(reading.failure.has_value());
    EXPECT_TRUE(reading.document.has_value());
    EXPECT_EQ(reading.body, "Text");
    const FrontMatter& got = reading.values;
    EXPECT_EQ(got.docId, c.want.docId);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.version, c.want.version);
    EXPECT_EQ(got.description, c.want.description);
    EXPECT_EQ(got.eventKinds, c.want.eventKinds);
    EXPECT_EQ(got.eventKindsSet, c.want.eventKindsSet);
  }
}

TEST(ZnxFrontMatterRead, InvalidYamlFailsWithTheReadersMessageOnTheTextsLine) {
  // The flow sequence is never closed.
  auto reading = parseFrontMatter("---\ntitle: T\nevent_kinds: [a\n---\nText");
  ASSERT_TRUE(reading.failure.has_value());
  // The position is given as a line of the whole text, not of the YAML block. The message carries
  // the reader's own wording.
  EXPECT_TRUE(reading.failure->message.starts_with("line 4, column 1: "))
      << reading.failure->message;
  EXPECT_NE(reading.failure->message.find("flow sequence"), std::string::npos);
  EXPECT_FALSE(reading.document.has_value());
  // The body after the block is still returned on failure.
  EXPECT_EQ(reading.body, "Text");
  // ParseFrontMatter gives only the values. After a failure they are empty and eventKindsSet is
  // false, even though the block names event_kinds.
  EXPECT_TRUE(ParseFrontMatter("---\ntitle: T\nevent_kinds: [a\n---\n").title.empty());
  EXPECT_FALSE(ParseFrontMatter("---\ntitle: T\nevent_kinds: [a\n---\n").eventKindsSet);
}

TEST(ZnxFrontMatterRead, NoDocumentIsNoFailure) {
  // An empty block, a comment-only block, an unclosed block and a text without a block all give
  // neither a document nor a failure.
  for (std::string_view text : {"---\n---\nText", "---\n# nur ein Kommentar\n---\nText",
                                "---\nunclosed: x\nText", "Text"}) {
    SCOPED_TRACE(text);
    auto reading = parseFrontMatter(text);
    EXPECT_FALSE(reading.failure.has_value());
    EXPECT_FALSE(reading.document.has_value());
    EXPECT_TRUE(reading.values.title.empty());
  }
}

}  // namespace
