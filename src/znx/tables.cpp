// Finding pipe tables, fitting their separator rows and checking their
// columns against the widths the PDF gives them.
#include "znx/tables.h"

#include <algorithm>
#include <cmath>

#include "znx/blocks.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

// formatMessage fills the %-slots in order: 1-based column number, header text, width in
// characters, then the word or the line count, and last the dashes note.
constexpr std::string_view kWordDoesNotFit =
    "Spalte %d („%s“) ist im PDF etwa %d Zeichen breit; „%s“ passt nicht hinein.%s";
constexpr std::string_view kTextWraps =
    "Spalte %d („%s“) ist im PDF etwa %d Zeichen breit; ihr Text bricht auf %d Zeilen um.%s";
constexpr std::string_view kWidthsFollowDashes =
    " Die Breiten folgen der Zahl der Striche in dieser Zeile.";

// The text split at every LF; a final LF gives a last, empty line so that
// joining with LF gives the text back byte for byte.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  // The tail is always pushed, so empty text gives one empty line and the count is the number of
  // LFs plus one.
  lines.push_back(text.substr(start));
  return lines;
}

// splitLines leaves the CR of CRLF lines in place; it is stripped here only for matching and
// parsing.
std::string_view withoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool isReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A separator row: `^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$`, read in one pass.
bool isSeparatorRow(std::string_view s) {
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < s.size() && isReSpace(s[i])) ++i;
  };
  auto cell = [&] {
    if (i < s.size() && s[i] == ':') ++i;
    size_t dashes = i;
    while (i < s.size() && s[i] == '-') ++i;
    if (i == dashes) return false;
    if (i < s.size() && s[i] == ':') ++i;
    skipSpace();
    return true;
  };
  skipSpace();
  if (i < s.size() && s[i] == '|') ++i;
  skipSpace();
  if (!cell()) return false;
  // Every cell after the first must follow a pipe: `| :-- | --: |` passes, while `| -- x |` fails
  // at `x`.
  while (i < s.size()) {
    if (s[i] != '|') return false;
    ++i;
    skipSpace();
    if (i == s.size()) return true;  // the closing pipe
    if (!cell()) return false;
  }
  // Reached when the last cell ends the line without a closing pipe.
  return true;
}

// `:--` is left, `--:` right, `:-:` center, and plain dashes give the empty string.
std::string alignmentOf(std::string_view sepCell) {
  std::string_view c = trimSpace(sepCell);
  bool lead = c.starts_with(':');
  bool trail = c.ends_with(':');
  if (lead && trail) return "center";
  if (trail) return "right";
  if (lead) return "left";
  return "";
}

std::vector<MdTable> tablesIn(const std::vector<std::string_view>& lines) {
  std::vector<MdTable> tables;
  std::string_view fence;    // the marker of the open fenced block, empty outside
  // Starting true keeps a line right after a fence from serving as a header row.
  bool aboveIsCode = true;   // the line above lies in (or opens or closes) a fence
  size_t firstFreeLine = 0;  // lines before this belong to an earlier table
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = withoutCR(lines[i]);
    if (!fence.empty()) {
      // The fence closes on a line whose trimmed text starts with the same marker run; nothing
      // inside it is searched for tables.
      if (trimSpace(line).starts_with(fence)) fence = {};
      aboveIsCode = true;
      continue;
    }
    if (auto run = codeFence(line); !run.empty()) {
      fence = run;
      aboveIsCode = true;
      continue;
    }
    // The cheap checks run before the full separator scan. The header must lie at or after
    // `firstFreeLine`, so the last row of one table never becomes the header of the next.
    bool candidate = i > 0 && !aboveIsCode && i - 1 >= firstFreeLine &&
                     line.find('-') != std::string_view::npos &&
                     lines[i - 1].find('|') != std::string_view::npos && isSeparatorRow(line);
    aboveIsCode = false;
    if (!candidate) continue;
    auto header = splitRow(withoutCR(lines[i - 1]));
    auto sepCells = splitRow(line);
    // A header and separator with different cell counts are not a table: `a | b` over `---` gives
    // 2 against 1.
    if (header.size() != sepCells.size()) continue;

    MdTable t;
    t.header = static_cast<int64_t>(i - 1);
    t.sep = static_cast<int64_t>(i);
    t.cols = static_cast<int64_t>(header.size());
    for (const auto& c : sepCells) t.align.push_back(alignmentOf(c));
    t.rows.push_back(std::move(header));
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      std::string_view row = withoutCR(lines[j]);
      // Data rows run until a blank line or a line without a pipe; that line is not part of the
      // table.
      if (trimSpace(row).empty() || row.find('|') == std::string_view::npos) break;
      t.rows.push_back(splitRow(row));
    }
    // Without data rows, j is i + 1, so `end` equals `sep`.
    t.end = static_cast<int64_t>(j - 1);
    tables.push_back(std::move(t));
    firstFreeLine = j;
    // The loop's ++i then resumes at j, the line that ended the table.
    i = j - 1;  // go on after the last row
  }
  return tables;
}

// The number of printed lines of `chars` characters in a column `width` wide.
int64_t wrappedLines(int64_t chars, int64_t width) { return (chars + width - 1) / width; }

}  // namespace

std::vector<ColumnStat> MdTable::columnStats() const {
  std::vector<ColumnStat> stats(static_cast<size_t>(cols));
  for (const auto& row : rows) {
    // Cells beyond `cols` are ignored, and columns missing from a short row are simply not
    // measured for it.
    size_t n = std::min(row.size(), stats.size());
    for (size_t c = 0; c < n; ++c) {
      ColumnStat& st = stats[c];
      // Each printed line is measured separately, so a cell split by <br> counts its longest part
      // only.
      for (const std::string& line : cellLines(row[c])) {
        st.longestLine = std::max(st.longestLine, runeCount(line));
        // Words are the runs between white space.
        std::string_view s = line;
        size_t i = 0;
        while (i < s.size()) {
          auto d = decodeRune(s, i);
          if (isSpace(d.cp)) {
            i += d.size;
            continue;
          }
          size_t start = i;
          int64_t len = 0;
          while (i < s.size()) {
            auto w = decodeRune(s, i);
            if (isSpace(w.cp)) break;
            i += w.size;
            ++len;
          }
          // Strictly greater keeps the first of several equally long words.
          if (len > st.longestWordLen) {
            st.longestWordLen = len;
            st.longestWord = std::string(s.substr(start, i - start));
          }
        }
      }
    }
  }
  return stats;
}

std::vector<int64_t> MdTable::contentDashes() const {
  std::vector<int64_t> widths;
  // Each column's longest line is clamped to 4..40 characters before the shares are taken.
  for (const auto& st : columnStats()) widths.push_back(std::clamp<int64_t>(st.longestLine, 4, 40));
  double sum = 0;
  for (int64_t w : widths) sum += static_cast<double>(w);
  std::vector<int64_t> dashes;
  for (int64_t w : widths) {
    // std::round takes halves away from zero.
    auto d = static_cast<int64_t>(std::round(static_cast<double>(w) / sum * 100.0));
    dashes.push_back(std::max<int64_t>(d, 3));
  }
  return dashes;
}

std::string MdTable::separatorRow(const std::vector<int64_t>& dashes) const {
  std::string row = "| ";
  for (size_t c = 0; c < dashes.size(); ++c) {
    if (c > 0) row += " | ";
    // Columns beyond `align` get no colons.
    std::string_view a = c < align.size() ? std::string_view(align[c]) : std::string_view();
    bool lead = a == "left" || a == "center";
    bool trail = a == "right" || a == "center";
    if (lead) row += ':';
    // A negative count writes no dashes.
    row.append(static_cast<size_t>(std::max<int64_t>(dashes[c], 0)), '-');
    if (trail) row += ':';
  }
  row += " |";
  return row;
}

Json MdTable::toJson() const {
  Json cells = Json::array();
  // Rows become nested arrays of cell strings.
  for (const auto& r : rows) cells.push_back(r);
  return Json{{"header", header}, {"sep", sep},     {"end", end},
              {"cols", cols},     {"align", align}, {"rows", cells}};
}

std::vector<MdTable> findTables(std::string_view text) { return tablesIn(splitLines(text)); }

FitResult FitTableColumns(std::string_view text, int64_t line, std::string_view mode) {
  auto lines = splitLines(text);
  auto tables = tablesIn(lines);
  auto it = std::find_if(tables.begin(), tables.end(), [&](const MdTable& t) {
    // `line` is 1-based, and a table covers its header through its last row.
    return t.header <= line - 1 && line - 1 <= t.end;
  });
  // Without a table at that line the text returns unchanged with `fitted` false.
  if (it == tables.end()) return {std::string(text), false};

  std::vector<int64_t> dashes = mode == "content"
                                    ? it->contentDashes()
                                    : std::vector<int64_t>(static_cast<size_t>(it->cols), 3);
  std::string sep = it->separatorRow(dashes);
  auto sepIndex = static_cast<size_t>(it->sep);
  // The separator keeps the original line's CR, so CRLF files stay consistent.
  if (lines[sepIndex].ends_with('\r')) sep += '\r';

  std::string out;
  out.reserve(text.size() + sep.size());
  // Joining with LF restores every other line byte for byte, because splitLines kept their CRs.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out.append(i == sepIndex ? std::string_view(sep) : lines[i]);
  }
  return {std::move(out), true};
}

void checkTables(std::string_view text, const Report& report) {
  auto lines = splitLines(text);
  for (const MdTable& t : tablesIn(lines)) {
    std::string_view sepRow = trimSpace(withoutCR(lines[static_cast<size_t>(t.sep)]));
    // Only separator rows longer than 72 characters are checked; shorter ones are not measured.
    if (runeCount(sepRow) <= 72) continue;

    std::vector<int64_t> dashes;
    int64_t sum = 0;
    for (const auto& cell : splitRow(sepRow)) {
      // Each column's dash count is its share of the row.
      auto n = static_cast<int64_t>(std::count(cell.begin(), cell.end(), '-'));
      dashes.push_back(n);
      sum += n;
    }
    // Guards the division below.
    if (sum == 0) continue;
    auto stats = t.columnStats();
    size_t n = std::min(stats.size(), dashes.size());
    for (size_t c = 0; c < n; ++c) {
      // The column gets its dash share of 110 characters, minus 2. Dashes 30 and 70 give floor(33)
      // - 2 = 31 and floor(77) - 2 = 75.
      auto width = static_cast<int64_t>(std::floor(static_cast<double>(dashes[c]) /
                                                   static_cast<double>(sum) * 110.0)) -
                   2;
      // At least 1, so wrappedLines never divides by zero.
      width = std::max<int64_t>(width, 1);
      std::string header;
      // The header text for the message is its printed lines joined with spaces.
      if (!t.rows.empty() && c < t.rows[0].size()) {
        auto parts = cellLines(t.rows[0][c]);
        for (size_t p = 0; p < parts.size(); ++p) header += (p > 0 ? " " : "") + parts[p];
      }
      const ColumnStat& st = stats[c];
      std::string message;
      // A word that cannot fit wins over wrapping. Otherwise the longest line must wrap to more
      // than 2 lines: 70 characters at width 31 make 3 and warn.
      if (st.longestWordLen > width) {
        message = formatMessage(
            kWordDoesNotFit, {int64_t(c + 1), header, width, st.longestWord, kWidthsFollowDashes});
      } else if (int64_t wraps = wrappedLines(st.longestLine, width); wraps > 2) {
        message =
            formatMessage(kTextWraps, {int64_t(c + 1), header, width, wraps, kWidthsFollowDashes});
      } else {
        continue;
      }
      // The warning points at the separator row, converted to a 1-based line, column 1.
      report(t.sep + 1, 1, kSeverityWarning, "table-column-narrow", message);
    }
  }
}

}  // namespace tarnwick::znx
