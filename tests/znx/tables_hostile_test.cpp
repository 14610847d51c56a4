#include <gtest/gtest.h>

#include <string>

#include "znx/tables.h"

namespace tarnwick::znx {
namespace {

std::string dashes(size_t n) { return std::string(n, '-'); }

std::string lineOf(const std::string& text, int64_t line) {
  size_t start = 0;
  for (int64_t i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

size_t findings(std::string_view text) {
  size_t n = 0;
  checkTables(text,
              [&](int64_t, int64_t, std::string_view, std::string_view, std::string_view) { ++n; });
  return n;
}

// Shapes that make naive readers quadratic or crash: they must come back whole.
// Their speed is not timed here.
TEST(ZnxTableHostile, ManyColumnsManyRowsAndHugeLines) {
  {
    std::string header, sep, row;
    for (int c = 0; c < 5000; ++c) {
      header += "| c" + std::to_string(c) + " ";
      sep += "|---";
      row += "| [@#f" + std::to_string(c) + " ___] ";
    }
    std::string text = header + "|\n" + sep + "|\n" + row + "|\n";
    auto fit = FitTableColumns(text, 2, "content");
    ASSERT_TRUE(fit.fitted);
    auto tables = findTables(fit.text);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].cols, 5000);
    EXPECT_EQ(findings(text), 5000u);  // 3 of 15000 dashes: every column is 1 wide
  }
  {
    std::string text = "| a | b |\n|---|---|\n";
    for (int r = 0; r < 50000; ++r) text += "| " + std::to_string(r) + " | x |\n";
    auto tables = findTables(text);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].end, 50001);
  }
  {
    // One line of about 1 MB full of openers that never close, then as a table cell.
    std::string junk;
    while (junk.size() < (1u << 20)) junk += "[@[![<`\\{{x\xff`";  // backticks in pairs
    std::string text = "| " + junk + " | b |\n|---|---|\n| " + junk + " | <br> |\n";
    // The first column measures 40 or more, the second 4: 91 and 9 dashes.
    auto fit = FitTableColumns(text, 3, "content");
    ASSERT_TRUE(fit.fitted);
    EXPECT_EQ(lineOf(fit.text, 2), "| " + dashes(91) + " | " + dashes(9) + " |");
    EXPECT_TRUE(findTables(junk).empty());
  }
}

}  // namespace
}  // namespace tarnwick::znx
