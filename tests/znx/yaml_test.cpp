/*
 * Tests the znx YAML reader and writer. parse gives either an error with a message and line, or an
 * optional Document that stays empty when the input holds no document. A Document is a node table
 * addressed by index, and a mapping lists its key and value nodes alternately in children. The
 * tests check kinds, scalar styles, one-based positions counted in characters, aliases and the
 * limit on their expansion. They then check that writeScalar quotes only where needed and that
 * what it writes reads back as the same text.
 */
#include "znx/yaml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../bench/render_inputs.h"

using tarnwick::znx::yaml::Document;
using tarnwick::znx::yaml::Entry;
using tarnwick::znx::yaml::Node;
using tarnwick::znx::yaml::NodeKind;
using tarnwick::znx::yaml::parse;
using tarnwick::znx::yaml::ScalarStyle;
using tarnwick::znx::yaml::writeMapping;
using tarnwick::znx::yaml::writeScalar;

namespace {

// Unwraps a parse that must succeed and hold a document; otherwise it records a failure and
// returns an empty Document so the test can go on.
Document parsed(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  EXPECT_TRUE(r && r->has_value());
  return r && *r ? std::move(**r) : Document{};
}

TEST(ZnxYamlRead, KeepsKindsOrderStylesAndPositions) {
  Document doc = parsed(
      "doc_id:   SOP-QM-001  \n"
      "version: 1.0\n"
      "titel: \"Grüße\"\n"
      "äö: 'x'\n"
      "event_kinds: [OUT_OF_RANGE, NO_DATA]\n"
      "meta:\n"
      "  schema: znx-form-record/v1\n"
      "leer:\n");
  const Node& root = doc.node(doc.root);
  ASSERT_EQ(root.kind, NodeKind::mapping);
  // Seven keys, each followed by its value, so key i sits at index 2i and its value at 2i + 1.
  ASSERT_EQ(root.children.size(), 14u);
  struct Key {
    std::string text;
    int64_t line, col;
  };
  const Key keys[] = {{"doc_id", 1, 1},      {"version", 2, 1}, {"titel", 3, 1}, {"äö", 4, 1},
                      {"event_kinds", 5, 1}, {"meta", 6, 1},    {"leer", 8, 1}};
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i].text);
    const Node& key = doc.node(root.children[2 * i]);
    EXPECT_EQ(key.text, keys[i].text);
    EXPECT_EQ(key.line, keys[i].line);
    EXPECT_EQ(key.col, keys[i].col);
  }
  const Node& id = doc.node(root.children[1]);
  EXPECT_EQ(id.text, "SOP-QM-001");
  // "doc_id:" fills columns 1 to 7 and three spaces follow, so S is column 11; the trailing blanks
  // are not part of the text.
  EXPECT_EQ(id.col, 11);
  const Node& version = doc.node(root.children[3]);
  EXPECT_EQ(version.text, "1.0");  // taken as written, not as a number
  EXPECT_EQ(version.style, ScalarStyle::plain);
  EXPECT_EQ(doc.node(root.children[5]).style, ScalarStyle::doubleQuoted);
  const Node& quoted = doc.node(root.children[7]);
  EXPECT_EQ(quoted.style, ScalarStyle::singleQuoted);
  // ä and ö are two bytes each but one column each, so after ": " the opening quote is column 5,
  // and the node's position includes the quote.
  EXPECT_EQ(quoted.col, 5);  // columns count characters, not bytes
  const Node& kinds = doc.node(root.children[9]);
  ASSERT_EQ(kinds.kind, NodeKind::sequence);
  ASSERT_EQ(kinds.children.size(), 2u);
  EXPECT_EQ(doc.node(kinds.children[1]).text, "NO_DATA");
  // "event_kinds: [" ends at column 14 and "OUT_OF_RANGE, " fills 15 to 28, so NO_DATA starts at
  // 29.
  EXPECT_EQ(doc.node(kinds.children[1]).col, 29);
  const Node& meta = doc.node(root.children[11]);
  ASSERT_EQ(meta.kind, NodeKind::mapping);
  // A nested mapping's position is that of its first key on the next line, not the line of its
  // parent key.
  EXPECT_EQ(meta.line, 7);
  const Node& empty = doc.node(root.children[13]);
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(empty.line, 8);  // an empty value stands just after its key
  // For "leer:" that is column 5, one past the four-letter key.
  EXPECT_EQ(empty.col, 5);
}

TEST(ZnxYamlRead, AliasesNullsAndEmptyInput) {
  Document doc = parsed("a: &t Titel\nb: *t\nc: ~\nd: 'null'\n");
  const Node& root = doc.node(doc.root);
  // resolve follows *t to the node anchored as &t.
  EXPECT_EQ(doc.resolve(root.children[3]).text, "Titel");
  EXPECT_TRUE(doc.node(root.children[5]).isNull());
  // A quoted 'null' is text, unlike the plain ~.
  EXPECT_FALSE(doc.node(root.children[7]).isNull());

  for (std::string_view none : {"", "# nur ein Kommentar\n", "\n\n"}) {
    SCOPED_TRACE(none);
    auto r = parse(none);
    ASSERT_TRUE(r.has_value());
    // Input without a document succeeds but yields no Document.
    EXPECT_FALSE(r->has_value());
  }
  // Only the first document is read.
  Document first = parsed("a: 1\n--- \nb: [\n");
  EXPECT_EQ(first.node(first.node(first.root).children[0]).text, "a");
}

TEST(ZnxYamlRead, ErrorsCarryTheReadersMessageAndPlace) {
  struct Case {
    std::string_view text;
    std::string_view messagePart;
    int64_t line;
  };
  const Case cases[] = {
      {"a: [b\n", "flow sequence", 2},
      {"a: 1\nb:\n\tc: 2\n", "tab", 3},
      {"a: 1\nb: 2\na: 3\n", "duplicate key", 3},
      {"a: *nirgends\n", "unknown alias", 1},
      {"a: \"x\\qy\"\n", "escape", 1},
      // Rejected before the reader sees it: it would loop forever on the directive.
      {"a: 1\n%w\xbc\n", "invalid UTF-8", 2},
      {"a: \"\xc3\"\n", "invalid UTF-8", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.messagePart), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().line, c.line);
  }
}

std::string aliasList(std::string_view anchor, size_t count) {
  std::string s = "b: [";
  for (size_t i = 0; i < count; ++i) s += (i ? ",*" : "*") + std::string(anchor);
  return s + "]\n";
}

// A document may not stand for much more than its text: each alias counts
// as the tree it names (nodes plus scalar bytes), at most 100 times the text
// and 10,000 aliases in all; an alias inside the collection it names would
// never end.
TEST(ZnxYamlRead, AliasesThatExpandTooFarAreRefused) {
  const std::string bomb = tarnwick::render::inputs::yamlAliases();  // 7 levels of 9
  // Drops four bytes at each end, the two "---\n" lines.
  const std::string bombYaml = bomb.substr(4, bomb.size() - 8);       // without the --- lines
  struct Case {
    std::string text;
    std::string_view messagePart;  // empty: accepted
    int64_t line = 0;
  };
  // The anchor line is 1,007 bytes. With 100 aliases the text is 1,312 bytes, allowing 131,200,
  // and 100 copies of 1,000 bytes fit. With 200 aliases it is 1,612 bytes, allowing 161,200, below
  // the 200,000 the copies need. The alias count alone is checked at 10,000 and 10,001.
  const std::string longScalar = "a: &a " + std::string(1000, 'x') + "\n";
  const Case cases[] = {
      {bombYaml, "aliases expand too far", 5},
      {tarnwick::render::inputs::yamlAliases(2, 9).substr(4), "", 0},
      {"a: &a x\n" + aliasList("a", 10'000), "", 0},
      {"a: &a x\n" + aliasList("a", 10'001), "aliases expand too far", 2},
      // The bytes of the scalars count: 200 copies of 1,000 bytes in 1.6 KB.
      {longScalar + aliasList("a", 100), "", 0},
      {longScalar + aliasList("a", 200), "aliases expand too far", 2},
      {"a: &a [1, *a]\n", "recursive alias *a", 1},
      {"a: &a\n  b:\n    c: *a\n", "recursive alias *a", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto r = parse(c.text);
    // An empty message part means the text must be accepted.
    if (c.messagePart.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.messagePart), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().line, c.line);
  }
}

TEST(ZnxYamlWrite, QuotesOnlyWhereAPlainScalarWouldReadOtherwise) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  // Double quotes go where a plain scalar would read as a number, boolean, null, date or empty
  // value. Single quotes go where ": ", " #", ", ", a leading "- ", a quote or a blank would
  // change the reading. Tabs are double-quoted with escapes, and line feeds become a "|-" block
  // indented four spaces. "1.0.3" is no number and stays plain.
  const Case cases[] = {
      {"SOP-QM-001", "SOP-QM-001"},
      {"Lagerung von Proben", "Lagerung von Proben"},
      {"Größe", "Größe"},
      {"1.0", "\"1.0\""},
      {"1", "\"1\""},
      {"true", "\"true\""},
      {"yes", "\"yes\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"", "\"\""},
      {"2025-01-01", "\"2025-01-01\""},
      {"1.0.3", "1.0.3"},
      {"a: b", "'a: b'"},
      {"- x", "'- x'"},
      {"x #y", "'x #y'"},
      {"a, b", "'a, b'"},
      {"it's", "it's"},
      {"'q'", "'''q'''"},
      {" lead", "' lead'"},
      {"tab\there", "\"tab\\there\""},
      {"zwei\nZeilen", "|-\n    zwei\n    Zeilen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto written = writeScalar(c.value);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, c.want);
    // Whatever the form, a reader gets the text back.
    auto back = parse("k: " + *written);
    ASSERT_TRUE(back && *back);
    const Document& d = **back;
    EXPECT_EQ(d.node(d.node(d.root).children[1]).text, c.value);
  }
  // Bytes that are not valid UTF-8 cannot be written and yield no value.
  EXPECT_FALSE(writeScalar("bad\xff").has_value());
}

TEST(ZnxYamlWrite, BlockMappingWithFourSpaceIndent) {
  // Each Entry is a key, a value and nested entries; the output shows header's nested entries as a
  // block indented four spaces under "header:", with its empty value not printed.
  std::vector<Entry> entries = {
      {"lang", "de", {}},
      {"title", "1.0", {}},
      {"header", "", {{"left", "Formblatt", {}}, {"right", "FB-QM-001 · Version 2", {}}}},
  };
  auto written = writeMapping(entries);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written,
            "lang: de\n"
            "title: \"1.0\"\n"
            "header:\n"
            "    left: Formblatt\n"
            "    right: FB-QM-001 · Version 2\n");
}

}  // namespace
