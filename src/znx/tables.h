#pragma once
// Pipe tables in a Markdown text: finding them, measuring their cells as the
// PDF prints them, refitting the separator row so the column widths follow
// the content, and warning about columns that will be too narrow in the PDF.
// Everything works on lines and plain scans; no syntax tree is built, and
// every step is linear in the size of the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "znx/diagnostic.h"

namespace tarnwick::znx {

// Per column: the longest printed cell line and the longest word, in characters.
struct ColumnStat {
  int64_t longestLine = 0;
  int64_t longestWordLen = 0;
  std::string longestWord;
};

// One pipe table. Line numbers are 0-based indexes into the text split at LF.
struct MdTable {
  int64_t header = 0;              // line of the header row
  int64_t sep = 0;                 // line of the separator row (header + 1)
  int64_t end = 0;                 // line of the last row (sep without data rows)
  int64_t cols = 0;                // number of header cells
  std::vector<std::string> align;  // per column: left, right, center or empty
  // Cells of the header row and of every data row (not the separator row);
  // a data row may have more or fewer cells than `cols`.
  std::vector<std::vector<std::string>> rows;

  // Measures every row's cells up to `cols`, line by line as printed.
  std::vector<ColumnStat> columnStats() const;
  // Dashes per column in proportion to the longest lines (4..40 characters each).
  std::vector<int64_t> contentDashes() const;
  // "| " + cells joined with " | " + " |", each cell its dashes with alignment colons.
  std::string separatorRow(const std::vector<int64_t>& dashes) const;

  // {"header", "sep", "end", "cols", "align", "rows"}
  Json toJson() const;
};

// Every pipe table outside fenced code, in text order.
std::vector<MdTable> findTables(std::string_view text);

// The cells of one table row; a `|` inside backticks or after a backslash does not split.
std::vector<std::string> splitRow(std::string_view row);

// A cell's lines as printed: fields by their width, links by their text,
// split at <br>, without tags and emphasis markers.
std::vector<std::string> cellLines(std::string_view cell);

// A ZNX field ([@...]) as a run of `x` as wide as the field prints.
std::string fieldWidth(std::string_view field);

struct FitResult {
  std::string text;
  bool fitted = false;
};

// Rewrites the separator row of the table that covers the 1-based `line`:
// mode "content" makes the dashes follow the content, any other mode gives
// every column three. Without a table there the text comes back unchanged.
FitResult FitTableColumns(std::string_view text, int64_t line, std::string_view mode);

// Warns (table-column-narrow) about columns too narrow for their content in the PDF.
void checkTables(std::string_view text, const Report& report);

}  // namespace tarnwick::znx
