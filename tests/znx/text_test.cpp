/*
 * Tests the znx text helpers against hand-worked cases. They turn byte offsets into one-based line
 * and column positions, split lines, trim, map case and count characters with Unicode in mind, and
 * quote text and format messages in a printf-like way. PositionFinder is checked only against the
 * stateless position(), over every offset and in three visiting orders, so position() is the
 * reference it must match.
 */
#include "znx/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using tarnwick::znx::collapseSpace;
using tarnwick::znx::formatMessage;
using tarnwick::znx::hasPrefixFold;
using tarnwick::znx::lines;
using tarnwick::znx::Position;
using tarnwick::znx::position;
using tarnwick::znx::PositionFinder;
using tarnwick::znx::quote;
using tarnwick::znx::runeCount;
using tarnwick::znx::toLower;
using tarnwick::znx::toUpper;
using tarnwick::znx::trimSpace;

namespace {

TEST(ZnxTextPosition, LinesCountLineFeedsAndColumnsCountCharacters) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t offset;
    Position want;
  };
  const Case cases[] = {
      {"start", "abc", 0, {1, 1}},
      {"after seven characters of nine bytes", "a\nb\nGröße: [@x]", 13, {3, 8}},
      {"carriage return is a character", "ab\r\ncd\r", 7, {2, 4}},
      {"tab counts one", "\t\tx", 2, {1, 3}},
      {"just after a line feed", "ab\n", 3, {2, 1}},
      {"four-byte character", "😀x", 4, {1, 2}},
      {"each invalid byte one column", "\xff\xfe\xe2\x82x", 4, {1, 5}},
      {"offset past the end is clamped", "ab", 99, {1, 3}},
      {"offset inside a character counts it", "äb", 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position(c.text, c.offset), c.want);
  }
}

TEST(ZnxTextPosition, FinderAgreesWithPositionInAnyOrder) {
  const std::string text = "Größe:\r\n\xff[@x]\n\n😀 ä\tb\nlast";
  std::vector<size_t> offsets;
  for (size_t i = 0; i <= text.size(); ++i) offsets.push_back(i);
  // Forward, then backward, then jumping around, including offsets inside
  // characters.
  std::vector<size_t> order = offsets;
  order.insert(order.end(), offsets.rbegin(), offsets.rend());
  // The third pass steps through the offsets in strides of 7 modulo their count, so the finder
  // must also move backward and skip ahead between calls.
  for (size_t i = 0; i < offsets.size(); ++i) order.push_back(offsets[(i * 7) % offsets.size()]);
  PositionFinder finder(text);
  for (size_t offset : order) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(finder.at(offset), position(text, offset));
  }
}

TEST(ZnxTextLines, SplitsAtLineFeedsDroppingOneFinalEmptyLine) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> want;
  };
  // One carriage return directly before a line feed, or at the end of the text, is dropped along
  // with it, but only one: "b\r\r\n" keeps "b\r".
  const Case cases[] = {
      {"", {}},       {"a", {"a"}},
      {"a\n", {"a"}}, {"a\n\n", {"a", ""}},
      {"\n", {""}},   {"a\r\nb\r\r\n", {"a", "b\r"}},
      {"\r", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lines(c.text), c.want);
  }
}

TEST(ZnxTextUnicode, TrimCaseAndCounting) {
  EXPECT_EQ(trimSpace("\u00a0\u2003 x y\t\u3000\r\n"), "x y");
  EXPECT_EQ(trimSpace("\xe2\x80x"), "\xe2\x80x");  // a broken sequence is no white space
  EXPECT_EQ(trimSpace("x\xc2"), "x\xc2");
  EXPECT_EQ(toLower("ÄÖÜ SOP"), "äöü sop");
  EXPECT_EQ(toLower("GRÖSSE\xff"), "grösse\xff");
  EXPECT_EQ(toUpper("ınfo ſop"), "INFO SOP");
  // Eight characters plus one byte of a broken sequence, which counts as one.
  EXPECT_EQ(runeCount("Kühlraum\xff"), 9);
  EXPECT_EQ(collapseSpace("  Zone \n\t › Gerät  "), "Zone › Gerät");

  size_t length = 0;
  EXPECT_TRUE(hasPrefixFold("UNTERSCHRIFT: QM", "unterschrift:", length));
  // The length is counted in bytes of the text: "unterschrift:" is 13 bytes, and in the next call
  // ſ takes two bytes, so 2 + 9 = 11.
  EXPECT_EQ(length, 13u);
  EXPECT_TRUE(hasPrefixFold("ſignature:", "signature:", length));  // long s folds to s
  EXPECT_EQ(length, 11u);
  EXPECT_FALSE(hasPrefixFold("sign", "signature:", length));
}

TEST(ZnxTextFormat, QuotedTextAndMessageVerbs) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case quoted[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"ä € 😀", "\"ä € 😀\""},
      {"\n\t\r\a\x01\x7f", R"("\n\t\r\a\x01\x7f")"},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\u00a0\u200d\U000E0001", R"("\u00a0\u200d\U000e0001")"},
  };
  for (const Case& c : quoted) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
  EXPECT_EQ(formatMessage("Feldname %q: %s hat %d Zeichen, 100%%", {"a.b", "x", 5}),
            "Feldname \"a.b\": x hat 5 Zeichen, 100%");
  // %c writes the code point as UTF-8, and %04X pads to at least four uppercase hex digits without
  // cutting longer values such as 1F600.
  EXPECT_EQ(formatMessage("„%c“ (U+%04X) und U+%04X", {char32_t{0x4E2D}, 0x4E2D, 0x1F600}),
            "„中“ (U+4E2D) und U+1F600");
  // A verb with no argument left stays as written.
  EXPECT_EQ(formatMessage("%s und %s", {"eins"}), "eins und %s");
}

}  // namespace
