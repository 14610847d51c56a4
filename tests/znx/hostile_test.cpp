// Inputs on which a scanner that searched from every opener to the end of
// the text would take quadratic time. These tests check the results only;
// the time is measured in bench/znx_bench.cpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "znx/fields.h"
#include "znx/frontmatter.h"
#include "znx/lookahead.h"
#include "znx/meta.h"
#include "znx/signature.h"
#include "znx/yaml.h"

using tarnwick::znx::BacktickRuns;
using tarnwick::znx::DocumentMeta;
using tarnwick::znx::ExtractFields;
using tarnwick::znx::FieldCloser;
using tarnwick::znx::NeedleFinder;
using tarnwick::znx::ParseFrontMatter;
using tarnwick::znx::parseFrontMatter;
using tarnwick::znx::ScanResult;
using tarnwick::znx::SplitSignature;

namespace {

constexpr size_t kMany = 100'000;

// The plain searches the finders stand for.
size_t plainCloser(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == ']')
      return i;
  }
  return std::string_view::npos;
}

std::string randomText(std::mt19937& rng, std::string_view alphabet, size_t size) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(alphabet[pick(rng)]);
  return s;
}

TEST(ZnxLookahead, FindersAgreeWithPlainSearches) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::string text = randomText(rng, "```]\\\\@a-->", 1 + rng() % 120);

    BacktickRuns runs(text);
    NeedleFinder arrows(text, "-->");
    FieldCloser closers(text);
    // Front to back, as the scanner asks, then a few queries behind.
    std::vector<size_t> order;
    for (size_t i = 0; i <= text.size(); ++i) order.push_back(i);
    for (int k = 0; k < 5; ++k) order.push_back(rng() % (text.size() + 1));
    for (size_t from : order) {
      SCOPED_TRACE(from);
      EXPECT_EQ(arrows.find(from), text.find("-->", from));
      // Code spans close from the end of a run of backticks.
      if (from < text.size() && text[from] == '`') continue;
      if (from > 0 && text[from - 1] == '`') {
        for (size_t n = 1; n <= 4; ++n)
          EXPECT_EQ(runs.closer(from, n), text.find(std::string(n, '`'), from)) << n;
      }
      // Fields close from just after "[@", never after a backslash.
      if (from > 0 && text[from - 1] == '@') {
        EXPECT_EQ(closers.find(from), plainCloser(text, from));
      }
    }
  }
}

TEST(ZnxHostile, ManyOpenersWithoutCloser) {
  std::string openers;
  for (size_t i = 0; i < kMany; ++i) openers += "[@";
  ScanResult r = ExtractFields(openers);
  ASSERT_EQ(r.errors.size(), kMany);
  EXPECT_EQ(r.errors.back().code, "field-unclosed");
  EXPECT_EQ(r.errors.back().col, static_cast<int64_t>(2 * kMany - 1));

  // Every opener finds the same far bracket, escaped ones in between; the
  // last bracket is a link text.
  std::string links;
  for (size_t i = 0; i < kMany; ++i) links += "[@\\]";
  links += "](ziel)";
  r = ExtractFields(links);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.fields.empty());

  std::string bare;
  for (size_t i = 0; i < kMany; ++i) bare += "<!--";
  r = ExtractFields(bare + "[@#x]");
  EXPECT_TRUE(r.fields.empty());
  EXPECT_TRUE(r.hints.empty());  // a plain comment is no hint

  std::string comments;
  for (size_t i = 0; i < kMany; ++i) comments += "[@#f" + std::to_string(i) + "] <!--! ";
  r = ExtractFields(comments);
  EXPECT_EQ(r.fields.size(), 1u);  // the first comment hides the rest
  ASSERT_EQ(r.hints.size(), 1u);
  EXPECT_EQ(r.hints[0].end, static_cast<int64_t>(comments.size()));
}

TEST(ZnxHostile, BacktickRunsOfManyLengths) {
  // Pairs of equal runs of varying length: the field inside each pair is
  // hidden, the one between pairs is found. Then a staircase of ever shorter
  // runs: no run has a closer, so every field behind one is found.
  std::string text = "x ";  // three backticks at a line start would open a fence
  size_t expected = 0;
  for (size_t i = 0; i < kMany / 2; ++i) {
    std::string run(1 + i % 9, '`');
    text +=
        run + " [@#hidden" + std::to_string(i) + "] " + run + " [@#p" + std::to_string(i) + "] ";
    ++expected;
  }
  for (size_t n = 1400; n >= 1; --n) {
    text += std::string(n, '`') + " [@#s" + std::to_string(n) + "] ";
    ++expected;
  }
  ScanResult r = ExtractFields(text);
  EXPECT_TRUE(r.errors.empty());
  ASSERT_EQ(r.fields.size(), expected);
  EXPECT_EQ(r.fields[0].name, "p0");
  EXPECT_EQ(r.fields[kMany / 2 - 1].name, "p" + std::to_string(kMany / 2 - 1));
  EXPECT_EQ(r.fields[kMany / 2].name, "s1400");
  EXPECT_EQ(r.fields.back().name, "s1");
}

TEST(ZnxHostile, OneMegabyteLineAndInvalidBytes) {
  std::string line;
  int64_t col = 1;
  std::vector<int64_t> cols;
  while (line.size() < (1u << 20)) {
    line += "äß\xff ";
    col += 4;
    cols.push_back(col);
    line += "[@#f" + std::to_string(cols.size()) + "]";
    col += static_cast<int64_t>(4 + std::to_string(cols.size()).size() + 1);
  }
  ScanResult r = ExtractFields(line);
  ASSERT_EQ(r.fields.size(), cols.size());
  for (size_t i = 0; i < cols.size(); i += 997) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.fields[i].line, 1);
    EXPECT_EQ(r.fields[i].col, cols[i]);
  }
  EXPECT_EQ(r.fields.back().col, cols.back());

  // An indent of a megabyte: the line-start tests run at every character of
  // it, so each must look no further than the character itself.
  std::string indent;
  for (size_t i = 0; i < (1u << 19); ++i) indent += " \t";
  r = ExtractFields(indent + "[@#x]\n" + indent + "## Kopf [@#h]");
  ASSERT_EQ(r.fields.size(), 1u);
  EXPECT_EQ(r.fields[0].col, static_cast<int64_t>(indent.size() + 1));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].code, "field-in-heading");

  std::mt19937 rng(7);
  std::string noise;
  for (size_t i = 0; i < (1u << 20); ++i) noise.push_back(static_cast<char>(rng() & 0xFF));
  noise += "\n[@#zuletzt]";
  r = ExtractFields(noise);
  ASSERT_FALSE(r.fields.empty());
  // Whatever the noise opened (a comment, a fence, a code span) may hide the
  // last field; when it is found, it is on the last line at column 1.
  if (r.fields.back().name == "zuletzt") {
    EXPECT_EQ(r.fields.back().col, 1);
  }
}

TEST(ZnxHostile, MegabyteFrontMatter) {
  std::string yaml;
  for (int i = 0; yaml.size() < (1u << 20); ++i)
    yaml += "k" + std::to_string(i) + ": wert " + std::to_string(i) + "\n";
  std::string text = "---\n" + yaml + "doc_id: SOP-QM-001\nversion: \"1.0\"\n---\n# Titel\n";
  EXPECT_EQ(ParseFrontMatter(text).docId, "SOP-QM-001");
  EXPECT_EQ(DocumentMeta(text).version, "1.0");

  // Unclosed: the whole text is body, and the legacy header still counts.
  std::string unclosed = "---\n" + yaml + "**Dokumenten-ID:** VA-QM-002\n";
  EXPECT_TRUE(tarnwick::znx::frontMatterBlock(unclosed).unclosed);
  EXPECT_EQ(DocumentMeta(unclosed).refNo, "");  // beyond the first 40 lines

  // Deep nesting fails as YAML without exhausting the stack.
  std::string deep = "---\nk: " + std::string(kMany, '[') + "\n---\n";
  EXPECT_TRUE(parseFrontMatter(deep).failure.has_value());
  std::string closed = "---\nk: " + std::string(kMany, '[') + std::string(kMany, ']') + "\n---\n";
  auto reading = parseFrontMatter(closed);
  EXPECT_FALSE(reading.failure.has_value());
  EXPECT_TRUE(reading.document.has_value());
}

TEST(ZnxHostile, ManySignatureMarkers) {
  std::string text;
  for (size_t i = 0; i < kMany; ++i) text += "<!--znx-signature\n";
  EXPECT_FALSE(SplitSignature(text).signature.has_value());
  text += "signed_by: Anna\n-->\n";
  // The earliest marker opens the block, whose lines then fail the key rule.
  EXPECT_FALSE(SplitSignature(text).signature.has_value());
}

}  // namespace
