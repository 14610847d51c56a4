/*
 * Tests the Markdown table helpers along the path text, findTables, MdTable, columnStats,
 * contentDashes, and then either FitTableColumns or checkTables. splitRow cuts a row into cells.
 * cellLines and fieldWidth turn a cell into the text that is printed, with form fields standing in
 * as runs of x. FitTableColumns rewrites only the separator row so its dashes follow the column
 * widths. checkTables reports, per column, words that do not fit and cells that wrap too often, at
 * the widths the dashes imply.
 */
#include "znx/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::znx {
namespace {

using Cells = std::vector<std::string>;

std::string dashes(size_t n) { return std::string(n, '-'); }

// Collects every reported diagnostic in order through the collectInto adapter, so a test can count
// and inspect them.
std::vector<Diagnostic> check(std::string_view text) {
  std::vector<Diagnostic> out;
  checkTables(text, collectInto(out));
  return out;
}

// Returns the text of the given one-based line without its newline.
std::string separatorOf(const std::string& text, int64_t line) {
  size_t start = 0;
  for (int64_t i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(ZnxTableCells, SplitRowKeepsCodeSpansAndEscapesTogether) {
  struct Case {
    std::string row;
    Cells cells;
  };
  // The outer pipes and blanks outside them are dropped, but spaces inside cells stay. A row
  // without outer pipes still splits, an escaped last pipe stays in the final cell, "||" yields an
  // empty cell, and a lone pipe yields one empty cell.
  const std::vector<Case> cases = {
      {"| a | b |", {" a ", " b "}},
      {"a | b", {"a ", " b"}},
      {"  | a | b |  ", {" a ", " b "}},
      {"| `a|b` | c |", {" `a|b` ", " c "}},
      {"| a\\|b | c |", {" a\\|b ", " c "}},
      {"| a | b \\|", {" a ", " b \\|"}},
      {"| a || b |", {" a ", "", " b "}},
      {"|", {""}},
      {"| ``x|y`` | z |", {" ``x", "y`` ", " z "}},  // every backtick toggles
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(splitRow(c.row), c.cells);
  }
}

TEST(ZnxTableCells, FieldWidthCountsUnderscoresOrTheMask) {
  struct Case {
    std::string field;
    size_t width;
  };
  // A field counts its underscores if it has any, otherwise the length of its mask. A default
  // after "=" does not count, and a bare or mask-less field counts 2. Widths are in code points,
  // so "Größe" gives 5.
  const std::vector<Case> cases = {
      {"[@#ort ________]", 8},
      {"[@#datum TT.MM.JJJJ]", 10},
      {"[@#stichtag TT.MM.JJJJ=01\\.01\\.2027]", 10},
      {"[@#uhrzeit   HH:MM  ]", 5},
      {"[@____Kühlraum A____]", 8},  // the default value inside does not count
      {"[@#x]", 2},
      {"[@]", 2},
      {"[@#erledigt   ]", 2},
      {"[@ X ]", 1},
      {"[@#größe Größe]", 5},  // characters, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(fieldWidth(c.field), std::string(c.width, 'x'));
  }
}

TEST(ZnxTableCells, CellLinesAreThePrintedText) {
  struct Case {
    std::string cell;
    Cells lines;
  };
  // Bold markers, backticks and the escapes \| and \* are removed, links and images keep only
  // their text, and every <br> variant starts a new line. Other tags are dropped but a bare "<>"
  // stays. A field is replaced by its width in x. In the unclosed field, "__" is taken as a bold
  // marker, leaving one underscore.
  const std::vector<Case> cases = {
      {"  schlicht  ", {"schlicht"}},
      {"**fett** und __auch__", {"fett und auch"}},
      {"`code` a\\|b \\*", {"code a|b *"}},
      {"*kursiv*", {"*kursiv*"}},  // single markers stay
      {"[Text](http://x.y/a) und ![Bild](b.png)", {"Text und Bild"}},
      {"[a [b](c)", {"a [b"}},
      {"[a](b", {"[a](b"}},
      {"eins<br>zwei<BR/>drei<br  />vier", {"eins", "zwei", "drei", "vier"}},
      {"<span class=\"x\">rot</span> <>", {"rot <>"}},
      {"Datum: [@#datum TT.MM.JJJJ]", {"Datum: xxxxxxxxxx"}},
      {"[@#a] erledigt", {"xx erledigt"}},
      {"[@#x ___ ohne Ende", {"[@#x _ ohne Ende"}},  // no field; `__` is a marker
      {"trailing \\", {"trailing \\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(cellLines(c.cell), c.lines);
  }
}

TEST(ZnxTableFind, ReadsHeaderSeparatorRowsAndAlignment) {
  const std::string text =
      "Einleitung | mit Pipe\n"
      "\n"
      "| Links | Rechts | Mitte | Ohne |\n"
      "|:--|--:|:-:|---|\n"
      "| a | b | c | d |\n"
      "| nur zwei | Zellen |\n"
      "| e | f | g | h | zu viel |\n"
      "Ende ohne Pipe\n";
  auto tables = findTables(text);
  ASSERT_EQ(tables.size(), 1u);
  const MdTable& t = tables[0];
  EXPECT_EQ(t.header, 2);
  EXPECT_EQ(t.sep, 3);
  EXPECT_EQ(t.end, 6);
  EXPECT_EQ(t.cols, 4);
  EXPECT_EQ(t.align, (Cells{"left", "right", "center", ""}));
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0], (Cells{" Links ", " Rechts ", " Mitte ", " Ohne "}));
  EXPECT_EQ(t.rows[2], (Cells{" nur zwei ", " Zellen "}));
  EXPECT_EQ(t.rows[3].size(), 5u);

  // Keys serialise in a fixed order, with the raw cells including their spaces.
  Json j = t.toJson();
  EXPECT_EQ(j.dump(),
            R"({"header":2,"sep":3,"end":6,"cols":4,"align":["left","right","center",""],)"
            R"("rows":[[" Links "," Rechts "," Mitte "," Ohne "],[" a "," b "," c "," d "],)"
            R"([" nur zwei "," Zellen "],[" e "," f "," g "," h "," zu viel "]]})");
}

TEST(ZnxTableFind, RecognisesOnlyRealTables) {
  struct Case {
    std::string name;
    std::string text;
    size_t tables;
  };
  // Header and separator need the same cell count, outer pipes are optional, and separator cells
  // may hold only dashes and colons. Backtick or tilde fences indented up to three spaces hide
  // tables until a fence of the same marker closes them. An unclosed fence hides everything after
  // it, and four spaces of indentation open no fence.
  const std::vector<Case> cases = {
      {"separator without pipes", "a | b\n--- | ---\nc | d\n", 1},
      {"minimal", "a|b\n-|-\n", 1},
      {"cell counts differ", "| a | b |\n|---|\n", 0},
      {"line above without pipe", "Titel\n---\n", 0},
      {"separator on the first line", "|---|---|\n| a | b |\n", 0},
      {"not a separator", "| a | b |\n| x-y | z |\n", 0},
      {"separator with text", "| a | b |\n|--- a|---|\n", 0},
      {"inside backtick fence", "```\n| a | b |\n|---|---|\n```\n", 0},
      {"inside tilde fence, indented", "   ~~~~ sh\n| a | b |\n|---|---|\n   ~~~~~\n", 0},
      {"fence closed by its marker only",
       "~~~\n```\n| a | b |\n|---|---|\n~~~\n| c | d |\n|---|---|\n", 1},
      {"four spaces open no fence", "    ```\n| a | b |\n|---|---|\n", 1},
      {"unclosed fence hides the rest", "```\n| a | b |\n|---|---|\n", 0},
      {"CRLF", "| a | b |\r\n|:--|--:|\r\n| c | d |\r\n", 1},
      {"two tables", "| a |\n|---|\n\n| b |\n|---|\n", 2},
      // A line right under a table cannot use the table's last row as its header.
      {"no overlapping tables", "| a |\n|---|\n| b |\n---\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findTables(c.text).size(), c.tables);
  }
}

TEST(ZnxTableFind, CarriageReturnsAreIgnored) {
  auto tables = findTables("| a | b |\r\n|:--|--:|\r\n| c | d |\r\n\r\nText\r\n");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].end, 2);
  EXPECT_EQ(tables[0].align, (Cells{"left", "right"}));
  EXPECT_EQ(tables[0].rows[1], (Cells{" c ", " d "}));
}

// Any line of the table, one-based 2 to 5 here, selects it. In content mode the longest lines, 10
// and 30, split 100 dashes as 25 and 75, and the alignment colons wrap the dashes. Equal mode
// writes three dashes per column.
TEST(ZnxTableFit, ContentModeFollowsTheLongestLines) {
  const std::string text =
      "Vorher\n"
      "| Kurz | Lang |\n"
      "|:---:|---|\n"
      "| 0123456789 | " +
      std::string(30, 'y') +
      " |\n"
      "| a | b |\n"
      "Nachher\n";
  for (int64_t line : {2, 3, 4, 5}) {
    SCOPED_TRACE(line);
    auto fit = FitTableColumns(text, line, "content");
    ASSERT_TRUE(fit.fitted);
    EXPECT_EQ(separatorOf(fit.text, 3), "| :" + dashes(25) + ": | " + dashes(75) + " |");
    // Nothing but the separator row changes.
    std::string expected = text;
    expected.replace(expected.find("|:---:|---|"), 11, separatorOf(fit.text, 3));
    EXPECT_EQ(fit.text, expected);
  }
  auto equal = FitTableColumns(text, 4, "equal");
  ASSERT_TRUE(equal.fitted);
  EXPECT_EQ(separatorOf(equal.text, 3), "| :---: | --- |");
}

TEST(ZnxTableFit, OutsideEveryTableNothingChanges) {
  const std::string text = "Vorher\n| a | b |\n|---|---|\n\n```\n| c | d |\n|---|---|\n```\n";
  for (int64_t line : {-1, 0, 1, 4, 6, 7, 99}) {
    SCOPED_TRACE(line);
    auto fit = FitTableColumns(text, line, "content");
    EXPECT_FALSE(fit.fitted);
    EXPECT_EQ(fit.text, text);
  }
}

TEST(ZnxTableFit, MeasuresFieldsAndWidensNarrowColumns) {
  // The check-box column measures 2 and is widened to 4; the date field
  // measures 10, the place field 8.
  const std::string text =
      "|  | Datum | Ort |\n"
      "|--|--|--|\n"
      "| [@#a] | [@#datum TT.MM.JJJJ] | [@#ort ________] |\n"
      "| [@] | | |\n";
  auto tables = findTables(text);
  ASSERT_EQ(tables.size(), 1u);
  // Stats are measured before narrow columns are widened, so the check-box column still reports 2
  // here.
  auto stats = tables[0].columnStats();
  EXPECT_EQ(stats[0].longestLine, 2);
  EXPECT_EQ(stats[1].longestLine, 10);
  EXPECT_EQ(stats[2].longestLine, 8);
  // 4, 10 and 8 of 22.
  EXPECT_EQ(tables[0].contentDashes(), (std::vector<int64_t>{18, 45, 36}));
}

TEST(ZnxTableFit, DashesAreRoundedHalfUpAndBounded) {
  // Builds a table holding only a header row whose cells have the given widths, to exercise the
  // dash rounding on its own.
  auto dashesFor = [](const std::vector<size_t>& widths) {
    MdTable t;
    t.cols = static_cast<int64_t>(widths.size());
    Cells header;
    for (size_t w : widths) header.push_back(std::string(w, 'a'));
    t.rows.push_back(header);
    return t.contentDashes();
  };
  // Widths above 40 count as 40, so 100 and 40 become an even split. Each column gets at least 3
  // dashes.
  EXPECT_EQ(dashesFor({5, 35}), (std::vector<int64_t>{13, 88}));    // 12.5 and 87.5
  EXPECT_EQ(dashesFor({100, 40}), (std::vector<int64_t>{50, 50}));  // at most 40 each
  std::vector<size_t> many(40, 4);
  many.insert(many.begin(), 40);  // 4 of 200 is 2 %, raised to 3
  auto d = dashesFor(many);
  EXPECT_EQ(d[0], 20);
  EXPECT_EQ(d[1], 3);
}

TEST(ZnxTableFit, KeepsCarriageReturnOfTheSeparator) {
  // Only the separator is rewritten, with padded cells, and its "\r" is kept so the line endings
  // stay consistent.
  const std::string text = "| a | b |\r\n|---|---|\r\n| c | d |\r\n";
  auto fit = FitTableColumns(text, 1, "equal");
  ASSERT_TRUE(fit.fitted);
  EXPECT_EQ(fit.text, "| a | b |\r\n| --- | --- |\r\n| c | d |\r\n");
}

// Closing sentence appended to every narrow-column message.
constexpr std::string_view kClosing = " Die Breiten folgen der Zahl der Striche in dieser Zeile.";

TEST(ZnxTableCheck, ReportsWordsThatDoNotFitAndLongWraps) {
  // 10 and 65 dashes of 75: about 12 and 93 characters in the PDF.
  const std::string head =
      "Absatz\n\n| Mess<br>**größe** | Wert |\n| " + dashes(10) + " | " + dashes(65) + " |\n";
  const std::string prefix = "Spalte 1 („Mess größe“) ist im PDF etwa 12 Zeichen breit; ";
  struct Case {
    std::string name;
    std::string row;
    std::vector<std::string> messages;
  };
  // One message at most per column, and an overlong word is reported before any wrap. The header
  // "Mess<br>**größe**" is shown as its printed lines joined by a space. A word of exactly 12
  // characters fits. A field counts by its width, so 20 underscores appear as 20 x.
  const std::vector<Case> cases = {
      {"word too long",
       "| Kühlraumtemperaturen | 1 |",
       {prefix + "„Kühlraumtemperaturen“ passt nicht hinein." + std::string(kClosing)}},
      {"word checked before the wrap",
       "| Kühlraumtemperaturen und noch viel mehr Text dazu | 1 |",
       {prefix + "„Kühlraumtemperaturen“ passt nicht hinein." + std::string(kClosing)}},
      {"wraps onto four lines",
       "| abcdefghi abcdefghi abcdefghi abcdefghi | 1 |",
       {prefix + "ihr Text bricht auf 4 Zeilen um." + std::string(kClosing)}},
      {"two lines are fine", "| abcdefghi abcdefghi abc | 1 |", {}},
      {"twelve characters fit", "| abcdefghijkl | 1 |", {}},
      {"a field counts by its width",
       "| [@#n ____________________] | 1 |",
       {prefix + "„xxxxxxxxxxxxxxxxxxxx“ passt nicht hinein." + std::string(kClosing)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = check(head + c.row + "\n");
    std::vector<std::string> messages;
    for (const auto& d : found) {
      // Diagnostics sit on the one-based separator line, column 1, with severity warning and code
      // table-column-narrow.
      EXPECT_EQ(d.line, 4);  // the separator row, as the quick fix needs it
      EXPECT_EQ(d.col, 1);
      EXPECT_EQ(d.severity, "warning");
      EXPECT_EQ(d.code, "table-column-narrow");
      messages.push_back(d.message);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(ZnxTableCheck, OnlyLongSeparatorRowsOutsideFencesAreChecked) {
  const std::string longContent = "| " + std::string(200, 'w') + " | x |\n";
  struct Case {
    std::string name;
    std::string text;
    size_t findings;
  };
  // The separator length is measured after trimming: "| ", 33 dashes, " | ", 32 dashes and " |"
  // make 72, which is not checked, and one more dash makes 73, which is. Fenced tables are
  // skipped.
  const std::vector<Case> cases = {
      {"short separator", "| a | b |\n| --- | --- |\n" + longContent, 0},
      // 72 characters after trimming: still not checked.
      {"72 characters",
       "| a | b |\n  | " + dashes(33) + " | " + dashes(32) + " |  \n" + longContent, 0},
      {"73 characters", "| a | b |\n| " + dashes(33) + " | " + dashes(33) + " |\n" + longContent,
       1},
      {"inside a fence",
       "```\n| a | b |\n| " + dashes(40) + " | " + dashes(40) + " |\n" + longContent + "```\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.text).size(), c.findings);
  }
}

TEST(ZnxTableCheck, NarrowColumnsCountAtLeastOneCharacter) {
  // 3 of 203 dashes: the whole part of 1.6 minus 2 is below 1, so 1.
  const std::string text =
      "| A | B | C |\n| --- | " + dashes(100) + " | " + dashes(100) + " |\n| ab | kurz | kurz |\n";
  // Only column A is reported: "kurz" fits the two wide columns, and "ab" is two characters
  // against one.
  auto found = check(text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "Spalte 1 („A“) ist im PDF etwa 1 Zeichen breit; „ab“ passt nicht hinein." +
                std::string(kClosing));
}

TEST(ZnxTableCheck, ReportsEveryColumnOfEveryTable) {
  // 35 of 70 dashes gives about 53 characters per column, so both over-long cells are reported in
  // both tables.
  const std::string sep = "| " + dashes(35) + " | " + dashes(35) + " |\n";  // 53 characters each
  const std::string row = "| " + std::string(60, 'a') + " | " + std::string(55, 'b') + " |\n";
  const std::string text = "| A | B |\n" + sep + row + "\nText\n\n| C | D |\n" + sep + row;
  // Findings come table by table and column by column, each on its table's separator line,
  // one-based 2 and 8.
  auto found = check(text);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_TRUE(found[0].message.starts_with("Spalte 1 („A“) ist im PDF etwa 53 Zeichen"))
      << found[0].message;
  EXPECT_EQ(found[2].line, 8);
  EXPECT_TRUE(found[3].message.starts_with("Spalte 2 („D“)")) << found[3].message;
}

TEST(ZnxTableCells, CharactersAreCodePointsAndInvalidBytesCountOne) {
  struct Case {
    std::string name;
    std::string cell;
    int64_t line;
    int64_t word;
  };
  // Code points are counted, and a wide character counts one. Every invalid or truncated byte also
  // counts one, and a no-break space splits words like a space.
  const std::vector<Case> cases = {
      {"umlauts", "Größe Maß", 9, 5},
      {"wide characters count one each", "漢字テスト 表", 7, 5},
      {"invalid bytes", "\xff\xfe\xfd ab", 6, 3},
      {"truncated sequence", "a\xe2\x82", 3, 3},
      {"no-break space separates words",
       "ab\xc2\xa0"
       "cd",
       5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MdTable t;
    t.cols = 1;
    t.rows = {{c.cell}};
    auto stats = t.columnStats();
    EXPECT_EQ(stats[0].longestLine, c.line);
    EXPECT_EQ(stats[0].longestWordLen, c.word);
  }
}

}  // namespace
}  // namespace tarnwick::znx
