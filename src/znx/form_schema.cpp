/*
 * Builds the fill panel's field list from a form's Markdown. FormSchema takes the fields found by
 * ExtractFields and splits the text into lines. It maps each line to the heading it stands under
 * with sections, and groups runs of table rows by their first line. In a table, a field's label
 * comes from the header cell of its column and the first cell of its row. Elsewhere it comes from
 * the text between the field and its neighbours on the same line, or from the nearest line above.
 * plainText and labelText turn those Markdown pieces into bare text.
 */
#include "znx/form_schema.h"

#include <algorithm>

#include "znx/fields.h"
#include "znx/text.h"
#include "znx/vocabulary.h"

namespace tarnwick::znx {
namespace {

// The ASCII punctuation ranges !-/, :-@, [-` and {-~, the characters a Markdown backslash can
// escape.
bool isAsciiPunct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a list marker with its spaces at the start of `s` (leading white
// space included), or 0 when `s` is no list item.
size_t listMarker(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  // Example: "  12. Name" gives 6 (two spaces, "12.", one space). "-x", "---" and a lone "-" give
  // 0, since a marker needs at least one white space after it.
  if (i < s.size() && (s[i] == '*' || s[i] == '+' || s[i] == '-')) {
    ++i;
  } else {
    size_t d = i;
    while (d < s.size() && isDigit(s[d])) ++d;
    if (d == i || d >= s.size() || (s[d] != '.' && s[d] != ')')) return 0;
    i = d + 1;
  }
  size_t sp = i;
  while (sp < s.size() && (s[sp] == ' ' || s[sp] == '\t' || s[sp] == '\r' || s[sp] == '\n' ||
                           s[sp] == '\f' || s[sp] == '\v'))
    ++sp;
  return sp > i ? sp : 0;
}

size_t indentOf(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// The text of an ATX heading, or false.
bool atxHeading(std::string_view line, std::string& text) {
  // Any number of leading spaces is allowed here. A {#id} attribute at the end is removed before
  // the closing #s, so "## Name ## {#id}" gives "Name".
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  size_t h = i;
  while (h < line.size() && line[h] == '#') ++h;
  const size_t level = h - i;
  if (level < 1 || level > 6) return false;
  if (h < line.size() && line[h] != ' ' && line[h] != '\t' && line[h] != '\r') return false;
  std::string_view rest = trimSpace(line.substr(h));
  if (rest.ends_with('}')) {
    size_t open = rest.rfind("{#");
    if (open != std::string_view::npos) rest = trimSpace(rest.substr(0, open));
  }
  while (rest.ends_with('#')) rest.remove_suffix(1);
  text = plainText(trimSpace(rest));
  return true;
}

// The fence marker a line opens or closes with, or empty.
std::string_view fenceMarker(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  // Allows up to three spaces of indent before a run of at least three backticks or tildes. The
  // run is returned whole so a closing line can be checked against it.
  if (i > 3 || i >= line.size() || (line[i] != '`' && line[i] != '~')) return {};
  size_t j = i;
  while (j < line.size() && line[j] == line[i]) ++j;
  if (j - i < 3) return {};
  return line.substr(i, j - i);
}

// The section in effect for every line, as an index into `names` (set by
// headings above it, outside fenced code); 0 is the empty section.
std::vector<uint32_t> sections(const std::vector<std::string_view>& lines,
                               std::vector<std::string>& names) {
  // `at` has one entry per line plus one for past the end. A line gets the section in effect
  // before it is read, so a heading line belongs to the section above it and only the lines below
  // take the new name. Each heading adds a new entry, even when its text repeats.
  std::vector<uint32_t> at(lines.size() + 1);
  names.assign(1, std::string());
  uint32_t current = 0;
  std::string_view fence;
  for (size_t i = 0; i < lines.size(); ++i) {
    at[i] = current;
    std::string_view l = lines[i];
    if (!fence.empty()) {
      // A fence closes only on a line that, once trimmed, starts with the same run, so a fence of
      // four backticks is not closed by three. Headings inside a fence are ignored.
      if (trimSpace(l).starts_with(fence)) fence = {};
      continue;
    }
    if (std::string_view m = fenceMarker(l); !m.empty()) {
      fence = m;
      continue;
    }
    std::string heading;
    if (atxHeading(l, heading)) {
      names.push_back(std::move(heading));
      current = static_cast<uint32_t>(names.size() - 1);
    }
  }
  at[lines.size()] = current;
  return at;
}

bool isTableLine(std::string_view l) { return trimSpace(l).starts_with('|'); }

// Walks up over blank lines to the first line with text. It yields a label only when that text
// does not start with a field, so a field under another field's line gets "" from it.
std::string lineAbove(const std::vector<std::string_view>& lines, size_t idx) {
  while (idx > 0) {
    std::string_view l = lines[idx - 1];
    std::string label = labelText(l);
    if (!label.empty() && !label.starts_with("[@")) {
      std::string heading;
      if (atxHeading(l, heading)) return heading;
      return label;
    }
    if (!trimSpace(l).empty()) return "";
    --idx;
  }
  return "";
}

std::string groupAbove(const std::vector<std::string_view>& lines, size_t idx) {
  std::string_view l = lines[idx];
  // Only an indented list item has a group: the label of the nearest list item above it with less
  // indent. Blank lines and lines that are not list items are skipped, and a tab counts as one
  // column like a space.
  if (listMarker(l) == 0) return "";
  const size_t indent = indentOf(l);
  if (indent == 0) return "";
  for (size_t i = idx; i > 0; --i) {
    std::string_view up = lines[i - 1];
    if (trimSpace(up).empty() || listMarker(up) == 0) continue;
    if (indentOf(up) < indent) return labelText(up);
  }
  return "";
}

size_t countOf(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string_view::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

std::string tableLabel(const std::vector<std::string_view>& lines, const std::vector<size_t>& top,
                       size_t idx, std::string_view before) {
  // The field's column is the count of unescaped pipes before it, minus the leading one. Example:
  // before = "| Name | " holds 2 pipes and no "\|", giving column 1.
  const int64_t column = static_cast<int64_t>(countOf(before, "|")) -
                         static_cast<int64_t>(countOf(before, "\\|")) - 1;
  const size_t headerIdx = top[idx];
  std::string header;
  std::vector<std::string> cells = tableCells(lines[headerIdx]);
  if (column >= 0 && static_cast<size_t>(column) < cells.size())
    header = labelText(cells[static_cast<size_t>(column)]);
  std::string row;
  // The row's first cell names the row, unless the field stands in that cell or the cell holds a
  // field of its own.
  if (column != 0) {
    std::vector<std::string> own = tableCells(lines[idx]);
    if (!own.empty() && own[0].find("[@") == std::string::npos) row = labelText(own[0]);
  }
  // The fallback is the row number counted below the delimiter row, so the first data row, two
  // lines under the header, becomes "1". A header "Amount" then gives "Amount (1)".
  if (row.empty()) row = std::to_string(static_cast<int64_t>(idx) - static_cast<int64_t>(headerIdx) - 1);
  return header.empty() ? row : header + " (" + row + ")";
}

}  // namespace

Json FormField::toJson() const {
  Json j = {{"name", name}, {"named", named}, {"kind", kind}, {"label", label}};
  if (!section.empty()) j["section"] = section;
  if (!group.empty()) j["group"] = group;
  if (!pattern.empty()) j["pattern"] = pattern;
  if (!tooltip.empty()) j["tooltip"] = tooltip;
  if (chars != 0) j["chars"] = chars;
  // FormSchema sets rows to 0 for check fields, so the key is left out for them.
  if (rows != 0) j["rows"] = rows;
  if (!role.empty()) j["role"] = role;
  j["prefill"] = prefill;
  j["value"] = value;
  j["line"] = line;
  return j;
}

Json toJson(const std::vector<FormField>& fields) {
  Json out = Json::array();
  for (const FormField& f : fields) out.push_back(f.toJson());
  return out;
}

std::string plainText(std::string_view text) {
  std::string a;
  a.reserve(text.size());
  // Works in four passes. Comments become one space, and an unclosed `<!--` stays as text. Then
  // asterisks, double asterisks, backticks and `__` are removed, while a single `_` stays.
  // Backslashes before ASCII punctuation are dropped. Last, white space is collapsed and trailing
  // colons and spaces are cut. Example: "**Name:** <!-- x -->" gives "Name".
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("<!--")) {
      size_t end = text.find("-->", i + 4);
      if (end != std::string_view::npos) {
        a.push_back(' ');
        i = end + 3;
        continue;
      }
    }
    a.push_back(text[i++]);
  }
  std::string b;
  b.reserve(a.size());
  for (size_t i = 0; i < a.size();) {
    if (a[i] == '*' || a[i] == '`') {
      i += (a[i] == '*' && i + 1 < a.size() && a[i + 1] == '*') ? 2 : 1;
    } else if (a[i] == '_' && i + 1 < a.size() && a[i + 1] == '_') {
      i += 2;
    } else {
      b.push_back(a[i++]);
    }
  }
  std::string c;
  c.reserve(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\\' && i + 1 < b.size() && isAsciiPunct(static_cast<unsigned char>(b[i + 1]))) ++i;
    c.push_back(b[i]);
  }
  std::string d = collapseSpace(c);
  while (!d.empty() && (d.back() == ':' || d.back() == ' ')) d.pop_back();
  return std::string(trimSpace(d));
}

std::string labelText(std::string_view text) {
  // The list marker is cut before the markup is stripped, so "- **Name:**" gives "Name".
  return plainText(text.substr(listMarker(text)));
}

std::string shortLabel(std::string_view text) {
  std::string_view s = text;
  // Cuts at the first ':' or ';', or failing that at the first ". ", but never at position 0.
  // Above 60 runes, the first 59 are kept and "…" is appended, giving 60.
  size_t cut = s.find_first_of(":;");
  if (cut != std::string_view::npos && cut > 0) {
    s = s.substr(0, cut);
  } else if (size_t dot = s.find(". "); dot != std::string_view::npos && dot > 0) {
    s = s.substr(0, dot);
  }
  std::string out(trimSpace(s));
  if (runeCount(out) > 60) {
    size_t bytes = 0;
    for (int k = 0; k < 59; ++k) bytes += decodeRune(out, bytes).size;
    out = std::string(trimSpace(std::string_view(out).substr(0, bytes))) + "…";
  }
  return std::string(trimSpace(out));
}

std::vector<std::string> tableCells(std::string_view row) {
  // Drops one outer pipe at each end, the closing one only when it is not escaped, then splits at
  // unescaped pipes. Escapes stay in the cells and cells are not trimmed. Example: "| a | b\|c |"
  // gives " a " and " b\|c ". There is always at least one cell.
  std::string_view r = trimSpace(row);
  if (r.starts_with('|')) r.remove_prefix(1);
  if (r.ends_with('|') && !(r.size() >= 2 && r[r.size() - 2] == '\\')) r.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '\\' && i + 1 < r.size()) {
      cell.push_back(r[i]);
      cell.push_back(r[++i]);
    } else if (r[i] == '|') {
      cells.push_back(std::move(cell));
      cell.clear();
    } else {
      cell.push_back(r[i]);
    }
  }
  cells.push_back(std::move(cell));
  return cells;
}

std::vector<FormField> FormSchema(std::string_view text) {
  ScanResult scan = ExtractFields(text);
  std::vector<FormField> out;
  if (scan.fields.empty()) return out;
  std::vector<std::string_view> lines;
  std::vector<size_t> lineStarts;
  // Lines are split at '\n' only, so a '\r' stays at the end of a line, and the text always yields
  // at least one line.
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    lineStarts.push_back(start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<std::string> sectionNames;
  const std::vector<uint32_t> sectionAt = sections(lines, sectionNames);
  std::vector<size_t> top(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    top[i] = (i > 0 && isTableLine(lines[i - 1]) && isTableLine(lines[i])) ? top[i - 1] : i;

  const auto& fields = scan.fields;
  out.reserve(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    FormField ff;
    ff.name = f.name;
    ff.named = f.named;
    ff.kind = std::string(kindName(f.kind));
    ff.pattern = f.pattern;
    ff.tooltip = f.tooltip;
    ff.chars = f.chars;
    // A check has no rows, and its value is "x" when ticked and "" otherwise, the same texts
    // parseFormValues makes of true and false.
    ff.rows = f.kind == FieldKind::check ? 0 : f.rows;
    ff.role = f.role;
    // Prefill applies only to names written in the document, never to generated ones.
    ff.prefill = f.named && IsPrefillField(f.name);
    ff.value = f.kind == FieldKind::check ? (f.checked ? "x" : "") : f.value;
    ff.line = f.line;
    const size_t idx = static_cast<size_t>(std::clamp<int64_t>(f.line, 1, static_cast<int64_t>(lines.size())) - 1);
    ff.section = sectionNames[sectionAt[idx]];

    const size_t start = static_cast<size_t>(f.offset), end = static_cast<size_t>(f.end);
    // The field's line is found again from its byte offset and runs to the newline after the
    // closing ']', so a field spanning lines is taken whole.
    const size_t lineStart = start == 0 ? 0 : (text.rfind('\n', start - 1) == std::string_view::npos ? 0 : text.rfind('\n', start - 1) + 1);
    size_t lineEnd = text.find('\n', end);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view fieldLine = text.substr(lineStart, lineEnd - lineStart);
    if (trimSpace(fieldLine).starts_with('|')) {
      ff.label = tableLabel(lines, top, idx, text.substr(lineStart, start - lineStart));
    } else {
      // Label text is bounded by the neighbouring fields on the same line. Example: in "Name: [@…]
      // Date: [@…]", the second field's `before` starts after the first field's ']' and reads
      // "Date".
      size_t from = lineStart;
      if (k > 0 && static_cast<size_t>(fields[k - 1].end) > from)
        from = std::min(static_cast<size_t>(fields[k - 1].end), start);
      size_t to = lineEnd;
      if (k + 1 < fields.size() && static_cast<size_t>(fields[k + 1].offset) < to)
        to = std::max(static_cast<size_t>(fields[k + 1].offset), end);
      std::string before = labelText(text.substr(from, start - from));
      std::string after = labelText(text.substr(std::min(end, to), to - std::min(end, to)));
      if (f.kind == FieldKind::signature && !f.role.empty())
        ff.label = f.role;
      else if (f.kind == FieldKind::check && !after.empty())
        ff.label = shortLabel(after);
      else if (!before.empty())
        ff.label = before;
      else if (!after.empty())
        ff.label = shortLabel(after);
      else
        ff.label = lineAbove(lines, idx);
      // Groups are looked up only outside tables.
      ff.group = groupAbove(lines, idx);
    }
    out.push_back(std::move(ff));
  }
  return out;
}

}  // namespace tarnwick::znx
