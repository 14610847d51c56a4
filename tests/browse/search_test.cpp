// Search over a browse root: scores, snippets, order, and what must never be
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "browse/search.h"
#include "support/temp_dir.h"

namespace tarnwick::browse {
namespace {

using test::TempDir;

const std::string kDocs = std::string(TARNWICK_TESTS_DIR) + "/browse/docs";

std::vector<SearchResult> search(const std::string& root, const std::string& query) {
  auto r = BrowseSearch(root, query);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : std::vector<SearchResult>{};
}

std::string words(int n, const std::string& w = "wort") {
  std::string out;
  for (int i = 0; i < n; ++i) out += w + " ";
  return out;
}

TEST(BrowseSearch, Scores) {
  TempDir dir;
  // Name, title and ten body occurrences (the heading counts): 100 + 90 + 40.
  dir.write("reinigung.md", "# Reinigung\n\n" + words(9, "Reinigung"));
  // Only the body, twice: 12 + 3 × 2.
  dir.write("a/x.md", "# Anderes\n\nDas Wort Kühlraum steht hier zweimal: KÜHLRAUM.\n");
  // Only a word of the body, as a subsequence: r·g·s·p·l in "reinigungsplan"
  // spans 12 characters at a word start.
  dir.write("b/y.md", "# Titel\n\nDer Reinigungsplan hängt aus.\n");
  // The name contains the query; the title matches by subsequence.
  dir.write("c/kuehlraum-plan.md", "# K-u-e-h-l-r-a-u-m\n\nnichts\n");
  dir.write("d/nichts.md", "# Nichts\n\nganz anderes\n");

  auto exact = search(dir.path(), "Reinigung");
  ASSERT_FALSE(exact.empty());
  EXPECT_EQ(exact[0].path, "reinigung.md");
  EXPECT_EQ(exact[0].title, "Reinigung");
  EXPECT_EQ(exact[0].score, 230);

  auto body = search(dir.path(), "kühlraum");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].path, "a/x.md");
  EXPECT_EQ(body[0].score, 18);
  EXPECT_EQ(body[0].snippet, "# Anderes Das Wort <mark>Kühlraum</mark> steht hier zweimal: <mark>KÜHLRAUM</mark>.");

  auto fuzzy = search(dir.path(), "rgspl");
  ASSERT_EQ(fuzzy.size(), 1u);
  EXPECT_EQ(fuzzy[0].path, "b/y.md");
  EXPECT_EQ(fuzzy[0].score, std::round((8 + 12 * (5.0 / 12 + 0.1)) * 10) / 10);
  EXPECT_EQ(fuzzy[0].snippet, "# Titel Der <mark>Reinigungsplan</mark> hängt aus.");

  auto named = search(dir.path(), "kuehlraum");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].path, "c/kuehlraum-plan.md");
  // 80 for the name; the title and its word in the body match by
  // subsequence, 9 characters over 17 at a word start.
  const double q = 9.0 / 17 + 0.1;
  EXPECT_EQ(named[0].score, std::round((80 + 35 + 15 * q + 8 + 12 * q) * 10) / 10);
  EXPECT_EQ(named[0].snippet, "# <mark>K-u-e-h-l-r-a-u-m</mark> nichts");

  EXPECT_TRUE(search(dir.path(), "   \t").empty());
  EXPECT_TRUE(search(dir.path(), "zzqqxx").empty());
}

TEST(BrowseSearch, OrderLimitAndSnippets) {
  TempDir dir;
  for (int i = 0; i < 25; ++i) dir.write("n" + std::to_string(100 + i) + ".md", "# Dok\n\nText mit Ziel.\n");
  dir.write("z.md", "# Dok\n\nZiel Ziel Ziel Ziel.\n");
  auto r = search(dir.path(), "ziel");
  ASSERT_EQ(r.size(), 20u);
  EXPECT_EQ(r[0].path, "z.md");
  // Equal scores in path order.
  for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].path, "n" + std::to_string(99 + i) + ".md");

  TempDir far;
  far.write("spaet.md", "# Spät\n\n" + words(40) + "Treffer und danach " + words(30));
  far.write("frueh.md", "# Früh\n\nGanz am Anfang Treffer, danach " + words(30));
  auto hits = search(far.path(), "treffer");
  ASSERT_EQ(hits.size(), 2u);
  const SearchResult& late = hits[0].path == "spaet.md" ? hits[0] : hits[1];
  const SearchResult& early = hits[0].path == "frueh.md" ? hits[0] : hits[1];
  EXPECT_TRUE(early.snippet.starts_with("# Früh Ganz am Anfang <mark>Treffer</mark>")) << early.snippet;
  EXPECT_TRUE(early.snippet.ends_with(" wort …")) << early.snippet;
  // 45 characters before the match, moved to the next word; 55 after it,
  // back to the last space.
  EXPECT_EQ(late.snippet, "… " + words(8) + "<mark>Treffer</mark> und danach " + words(8).substr(0, 39) + " …");
}

TEST(BrowseSearch, HostileQueriesAndFiles) {
  TempDir dir;
  dir.write("regex.md", "# R\n\nDas Muster a.*(b|[c] steht wörtlich hier.\n");
  dir.write("latin1.md", std::string("# L\n\nGr\xfc\xdf" "e aus Kiel.\n"));
  // A match past the searched part of a long body is not found; the file
  // still answers by its name.
  dir.write("gross.md", "# G\n\n" + std::string(500000, 'x') + " versteckt\n");
  dir.write("zeile.md", std::string(1 << 20, 'y') + "\n# Spät\n");

  auto meta = search(dir.path(), "a.*(b|[c]");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0].path, "regex.md");
  EXPECT_NE(meta[0].snippet.find("<mark>a.*(b|[c]</mark>"), std::string::npos) << meta[0].snippet;

  auto kiel = search(dir.path(), "kiel");
  ASSERT_EQ(kiel.size(), 1u);
  EXPECT_EQ(kiel[0].snippet, "# L Gr\xfc\xdf" "e aus <mark>Kiel</mark>.");

  EXPECT_TRUE(search(dir.path(), "versteckt").empty());
  auto line = search(dir.path(), "zeile");
  ASSERT_EQ(line.size(), 1u);
  // Its title could not be read past the long line: the formatted name,
  // which matches too.
  EXPECT_EQ(line[0].title, "Zeile");
  EXPECT_EQ(line[0].score, 190);

  EXPECT_TRUE(search(dir.path(), std::string(10000, 'q')).empty());
  auto spaced = search(dir.path(), " kiel");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].path, "latin1.md");
  EXPECT_TRUE(search(dir.path(), "<script>").empty());

  // Nothing behind a link that leaves the root is read.
  for (const auto& hit : search(kDocs, "geheim")) EXPECT_NE(hit.path, "escape.md");
  EXPECT_EQ(BrowseSearch(dir / "nichts", "x").error().message,
            "root directory does not exist: " + (dir / "nichts"));
}

TEST(BrowseSearch, WordsEndAtAnyWhiteSpace) {
  // Files without the query are ruled out on the text as read; these must
  // still end words at every kind of white space, as the normalised body does.
  TempDir dir;
  dir.write("a.md", "# A\n\nDer K\u00fchl\u00a0raum und\tdie\nT\u00fcr.\n");
  struct Case {
    std::string query;
    size_t hits;
    std::string snippet;
  };
  const std::vector<Case> cases = {
      {"raum", 1, "# A Der Kühl raum und die Tür."},
      {"RAUM", 1, "# A Der Kühl raum und die Tür."},
      {"kühlraum", 0, ""},
      {"dietür", 0, ""},
      {"tür.", 1, "# A Der Kühl raum und die Tür."},
      // White space in the query matches any white space of the body.
      {"hl raum", 1, "# A Der Kühl raum und die Tür."},
  };
  for (const auto& c : cases) {
    auto found = search(dir.path(), c.query);
    ASSERT_EQ(found.size(), c.hits) << c.query;
    if (c.hits == 0) continue;
    std::string plain = found[0].snippet;
    for (const char* tag : {"<mark>", "</mark>"})
      for (size_t at; (at = plain.find(tag)) != std::string::npos;) plain.erase(at, std::strlen(tag));
    EXPECT_EQ(plain, c.snippet) << c.query;
    EXPECT_NE(found[0].snippet.find("<mark>"), std::string::npos) << c.query;
  }
}

TEST(BrowseSearch, Pieces) {
  struct Q {
    std::string text, query;
    double quality;
  };
  const std::vector<Q> cases = {
      {"a-b-c", "abc", 0.7},  {"xa--b--c", "abc", 0},   {"abc", "abc", 1},  {"x abc", "abc", 1},
      {"ab", "abc", 0},       {"", "a", 0},              {"abc", "", 0},     {"xaxxbc", "abc", 0.6},
      {"äöü", "äü", 2.0 / 3 + 0.1},
  };
  for (const auto& c : cases) EXPECT_NEAR(fuzzyQuality(c.text, c.query), c.quality, 1e-9) << c.text;

  FuzzyWord w = bestFuzzyWord("eins Zwei zwEi drei", "zwe");
  EXPECT_EQ(w.start, 5);
  EXPECT_EQ(w.length, 4);
  EXPECT_EQ(bestFuzzyWord("eins zwei", "q").start, -1);
  // A query may start with a space (it is not trimmed); no word holds one.
  EXPECT_EQ(bestFuzzyWord("eins zwei drei", " zw").start, -1);

  EXPECT_EQ(normSpace(" a\t\tb\n\u00a0c\u3000 "), "a b c");
  EXPECT_EQ(highlightMark("Kühl und KÜHL, kühler", "kühl"),
            "<mark>Kühl</mark> und <mark>KÜHL</mark>, <mark>kühl</mark>er");
  EXPECT_EQ(highlightMark("abc", ""), "abc");
  EXPECT_EQ(leadingExcerpt("  kurz & gut  "), "kurz &amp; gut");
  EXPECT_EQ(leadingExcerpt(words(30)), words(19) + "wort …");
  EXPECT_EQ(snippetMarked("ein <b> zwei", 4, 7), "ein <mark>&lt;b&gt;</mark> zwei");
  EXPECT_EQ(snippetExact("Nur Text", "fehlt"), "Nur Text");
}

}  // namespace
}  // namespace tarnwick::browse
