// Reading the cells of a table row and measuring them as the PDF prints them.
// Every search that looks ahead (the closing bracket of a field or link, the
// end of a tag) moves only forward, so a cell is read in linear time even
// when it holds thousands of unmatched brackets.
#include <string>
#include <string_view>
#include <vector>

#include "znx/tables.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

// Finds the next occurrence of one byte for queries whose start never moves
// backwards; remembers its last answer so each byte is looked at once.
class NextOf {
 public:
  NextOf(std::string_view s, char c) : s_(s), c_(c) {}

  size_t from(size_t pos) {
    // The last answer still holds when nothing lies between `pos` and it.
    if (!asked_ || pos < lastPos_ || (found_ != std::string_view::npos && found_ < pos))
      found_ = s_.find(c_, pos);
    asked_ = true;
    lastPos_ = pos;
    return found_;
  }

 private:
  std::string_view s_;
  char c_;
  bool asked_ = false;
  size_t lastPos_ = 0;
  size_t found_ = std::string_view::npos;
};

// RE2's \s: the ASCII white space of the patterns below.
bool isReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Step 1: every field `[@...]` becomes its printed width. A field runs from
// `[@` to the first `]` after it.
std::string replaceFields(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  NextOf close(s, ']');
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '[' && i + 1 < s.size() && s[i + 1] == '@') {
      size_t j = close.from(i + 2);
      if (j == std::string_view::npos) break;  // no field can close any more
      out += fieldWidth(s.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    out += s[i++];
  }
  out.append(s.substr(i));
  return out;
}

// Step 2: `[text](target)` and `![text](target)` become their text.
std::string replaceLinks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  NextOf closeBracket(s, ']');
  NextOf closeParen(s, ')');
  size_t i = 0;
  while (i < s.size()) {
    size_t open = (s[i] == '!' && i + 1 < s.size() && s[i + 1] == '[') ? i + 1 : i;
    if (s[open] == '[') {
      size_t j = closeBracket.from(open + 1);
      if (j != std::string_view::npos && j + 1 < s.size() && s[j + 1] == '(') {
        size_t k = closeParen.from(j + 2);
        if (k != std::string_view::npos) {
          out.append(s.substr(open + 1, j - open - 1));
          i = k + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

// Length of a line break tag `<br>`, `<BR/>`, `<br />` at `i`, or 0.
size_t brAt(std::string_view s, size_t i) {
  if (s.size() - i < 4 || s[i] != '<') return 0;
  if ((s[i + 1] != 'b' && s[i + 1] != 'B') || (s[i + 2] != 'r' && s[i + 2] != 'R')) return 0;
  size_t j = i + 3;
  while (j < s.size() && isReSpace(s[j])) ++j;
  if (j < s.size() && s[j] == '/') ++j;
  return j < s.size() && s[j] == '>' ? j + 1 - i : 0;
}

// Step 4 on one line: tags removed, then `**`, `__` and backticks dropped and
// backslash escapes undone, then trimmed.
std::string plainLine(std::string_view s) {
  std::string noTags;
  noTags.reserve(s.size());
  NextOf gt(s, '>');
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] != '>') {
      size_t j = gt.from(i + 1);
      if (j != std::string_view::npos) {
        i = j + 1;
        continue;
      }
    }
    noTags += s[i++];
  }
  std::string out;
  out.reserve(noTags.size());
  std::string_view t = noTags;
  for (size_t i = 0; i < t.size();) {
    if ((t[i] == '*' || t[i] == '_') && i + 1 < t.size() && t[i + 1] == t[i]) {
      i += 2;
    } else if (t[i] == '`') {
      i += 1;
    } else if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] != '\n') {
      size_t len = decodeRune(t, i + 1).size;
      out.append(t.substr(i + 1, len));
      i += 1 + len;
    } else {
      out += t[i++];
    }
  }
  return std::string(trimSpace(out));
}

}  // namespace

std::vector<std::string> splitRow(std::string_view row) {
  std::string_view r = trimSpace(row);
  if (!r.empty() && r.front() == '|') r.remove_prefix(1);
  if (!r.empty() && r.back() == '|' && !(r.size() >= 2 && r[r.size() - 2] == '\\'))
    r.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  bool inCode = false;
  for (size_t i = 0; i < r.size(); ++i) {
    char c = r[i];
    if (c == '\\' && i + 1 < r.size()) {
      cell += c;
      cell += r[++i];
    } else if (c == '`') {
      inCode = !inCode;
      cell += c;
    } else if (c == '|' && !inCode) {
      cells.push_back(std::move(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(std::move(cell));
  return cells;
}

std::string fieldWidth(std::string_view field) {
  // The content after `[@`, an optional `#name` and white space, up to `]`.
  size_t i = field.starts_with("[@") ? 2 : 0;
  if (i < field.size() && field[i] == '#') {
    ++i;
    while (i < field.size() && !isReSpace(field[i]) && field[i] != ']') ++i;
  }
  while (i < field.size() && isReSpace(field[i])) ++i;
  size_t close = field.find(']', i);
  std::string_view content =
      trimSpace(field.substr(i, close == std::string_view::npos ? field.size() - i : close - i));
  int64_t width = 0;
  for (char c : content)
    if (c == '_') ++width;
  if (width == 0) {
    width = content.empty() ? 2 : runeCount(content.substr(0, content.find('=')));
  }
  return std::string(static_cast<size_t>(width), 'x');
}

std::vector<std::string> cellLines(std::string_view cell) {
  std::string s = replaceLinks(replaceFields(cell));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    size_t br = brAt(s, i);
    if (br == 0) {
      ++i;
      continue;
    }
    lines.push_back(plainLine(std::string_view(s).substr(start, i - start)));
    i += br;
    start = i;
  }
  lines.push_back(plainLine(std::string_view(s).substr(start)));
  return lines;
}

}  // namespace tarnwick::znx
