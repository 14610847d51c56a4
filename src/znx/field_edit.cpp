/*
 * Reads, writes and fills form fields in a document's text, taking the fields and hints from
 * `ExtractFields` as the map of where each field sits. `FieldAt` turns a cursor line and column
 * into a byte offset, finds the field covering it together with a tooltip comment right after it,
 * and describes it as a FieldSpec with its span. `FormatField` goes the other way, writing field
 * text from a FieldSpec after checking name, pattern and preset. `FillFields` copies the text
 * while rewriting the bodies of the fields named in a value map, and `MaskFieldValue` escapes
 * values so they cannot end or split a field.
 */
#include "znx/field_edit.h"

#include <algorithm>

#include "znx/migrate.h"  // lineOffset
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr std::string_view kBadName =
    "Feldname %q: nur Buchstaben a–z, Ziffern, `-` und `_` (keine Umlaute, kein Punkt).";
constexpr std::string_view kUnknownKind = "Unbekannte Feldart %q.";
constexpr std::string_view kNoPattern = "Muster fehlt (z. B. TT.MM.JJJJ oder HH:MM).";
constexpr std::string_view kPatternLine = "Ein Muster enthält kein `_` (das wäre eine Linie).";
constexpr std::string_view kPatternLong = "Das Muster ist länger als 40 Zeichen.";
constexpr std::string_view kPresetLong = "Die Vorgabe ist länger als das Muster (%d Zeichen).";
constexpr std::string_view kTooltipEnd = "Der Tooltip darf kein `-->` enthalten.";

constexpr int64_t kMaxPattern = 40;

bool isAsciiPunct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool isNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

bool checkFieldName(std::string_view name) {
  // Only ASCII letters, digits, `-` and `_`; an empty name passes and yields an unnamed field.
  return std::all_of(name.begin(), name.end(), [](char c) { return isNameChar(c); });
}

std::string underscores(int64_t n) { return std::string(static_cast<size_t>(std::max<int64_t>(n, 0)), '_'); }

std::string crlfToLf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a carriage return right before a line feed is dropped; a lone one stays.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Always returns at least one piece: empty text gives one empty piece, and a trailing line feed
// adds an empty last piece.
std::vector<std::string_view> splitLf(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

bool onlySpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (!isSpace(r.cp)) return false;
    i += r.size;
  }
  return true;
}

// `#name` at the start of the inner text, ended by the end, a space, a tab
// or a line feed: the name and the offset just after it.
bool splitName(std::string_view inner, std::string_view& name, size_t& after) {
  if (inner.empty() || inner[0] != '#') return false;
  size_t i = 1;
  while (i < inner.size() && isNameChar(static_cast<unsigned char>(inner[i]))) ++i;
  // A bare `#`, or a name followed by anything but the end, a space, a tab or a line feed (such as
  // `#a.b` or a letter beyond ASCII), does not match.
  if (i == 1) return false;
  if (i < inner.size() && inner[i] != ' ' && inner[i] != '\t' && inner[i] != '\n') return false;
  name = inner.substr(1, i - 1);
  after = i;
  return true;
}

std::string_view trimSpaceTab(std::string_view s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  if (right)
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string fillPattern(std::string_view pattern, std::string_view value) {
  std::string out = maskPattern(pattern);
  // The value is collapsed to one line and masked; an empty value leaves the bare pattern.
  if (!value.empty()) out += "=" + MaskFieldValue(oneLine(value));
  return out;
}

}  // namespace

// ---- records ----

Json FieldSpec::toJson() const {
  Json j = {{"kind", kind}, {"name", name}};
  // Zero, false and empty members are left out, so a plain text field of default width gives just
  // kind and name.
  if (chars != 0) j["chars"] = chars;
  if (rows != 0) j["rows"] = rows;
  if (fillPage) j["fillPage"] = true;
  if (!pattern.empty()) j["pattern"] = pattern;
  if (!value.empty()) j["value"] = value;
  if (checked) j["checked"] = true;
  if (!role.empty()) j["role"] = role;
  if (!tooltip.empty()) j["tooltip"] = tooltip;
  return j;
}

FieldSpec FieldSpec::fromJson(const Json& j) {
  FieldSpec s;
  if (!j.is_object()) return s;
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&](const char* key) -> int64_t {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return 0;
    // Fractional numbers are truncated toward zero, so 12.9 becomes 12.
    if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
    return it->get<int64_t>();
  };
  auto boolean = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
  };
  s.kind = text("kind");
  s.name = text("name");
  s.chars = number("chars");
  s.rows = number("rows");
  s.fillPage = boolean("fillPage");
  s.pattern = text("pattern");
  s.value = text("value");
  s.checked = boolean("checked");
  s.role = text("role");
  s.tooltip = text("tooltip");
  return s;
}

Json FieldEdit::toJson() const {
  return {{"ok", ok},     {"spec", spec.toJson()}, {"line", line},
          {"col", col},   {"endLine", endLine},    {"endCol", endCol}};
}

// ---- helpers ----

size_t offsetOf(std::string_view text, int64_t line, int64_t col) {
  size_t off = lineOffset(text, line - 1);
  // From the line's start, steps over col − 1 code points but stops at a line feed or the text's
  // end, so a column past the end of the line gives the offset of its line feed.
  for (int64_t c = 1; c < col && off < text.size() && text[off] != '\n'; ++c)
    off += decodeRune(text, off).size;
  return off;
}

FieldSpec specOf(const Field& f, bool withTooltip) {
  FieldSpec s;
  // Generated names are left out, so writing the spec back gives an unnamed field again.
  if (f.named) s.name = f.name;
  if (withTooltip) s.tooltip = f.tooltip;
  switch (f.kind) {
    case FieldKind::check:
      s.kind = "check";
      s.checked = f.checked;
      break;
    case FieldKind::multiline:
      s.kind = "multiline";
      s.chars = f.chars;
      s.rows = f.rows;
      s.fillPage = f.fillPage;
      s.value = f.value;
      break;
    case FieldKind::signature:
      s.kind = "signature";
      s.role = f.role;
      break;
    case FieldKind::text:
      // A text field with a pattern is offered as its own kind, `pattern`, carrying the pattern
      // instead of a width.
      if (!f.pattern.empty()) {
        s.kind = "pattern";
        s.pattern = f.pattern;
      } else {
        s.kind = "text";
        s.chars = f.chars;
      }
      s.value = f.value;
      break;
  }
  return s;
}

std::string textLine(std::string_view value, int64_t width) {
  if (value.empty()) return underscores(std::max<int64_t>(width, 4));
  // Two underscores, the masked value, then padding to the width but at least two: `Max` at width
  // 20 gives `__Max` plus 15 underscores. The padding counts the value before masking, so
  // backslashes added by masking make the line longer.
  return "__" + MaskFieldValue(value) +
         underscores(std::max<int64_t>(width - runeCount(value) - 2, 2));
}

std::string maskPattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  for (char c : pattern) {
    // Escapes the bytes that would end the field (`]`), split off a preset (`=`), start a choice
    // (`|`) or open a bracket, plus the backslash itself: `a=b` becomes `a\=b`.
    if (c == '\\' || c == ']' || c == '=' || c == '|' || c == '[') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string oneLine(std::string_view text) { return collapseSpace(text); }

bool truthy(std::string_view value) {
  std::string v = toLower(trimSpace(value));
  return v == "1" || v == "x" || v == "ja" || v == "on" || v == "yes" || v == "true";
}

std::string MaskFieldValue(std::string_view value) {
  // Symbols are spelled in ASCII, whose punctuation is then escaped like any other: `⇒` becomes
  // `\=\>`.
  static const std::pair<std::string_view, std::string_view> kReplace[] = {
      {"⇒", "=>"}, {"⇐", "<="}, {"∅", "Ø"}, {"⌀", "Ø"}, {"∈", "in"}, {"∪", "u"}, {"…", "..."}};
  std::string out;
  out.reserve(value.size() + value.size() / 4);
  for (size_t i = 0; i < value.size();) {
    std::string_view rest = value.substr(i);
    bool replaced = false;
    for (const auto& [from, to] : kReplace) {
      if (rest.starts_with(from)) {
        for (char c : to) {
          if (isAsciiPunct(static_cast<unsigned char>(c))) out.push_back('\\');
          out.push_back(c);
        }
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    Rune r = decodeRune(value, i);
    // C0 and C1 control characters, line feed, tab and DEL included, become a space, so the masked
    // value holds no line feed or carriage return.
    if (r.cp < 0x20 || (r.cp >= 0x7F && r.cp <= 0x9F)) {
      out.push_back(' ');
    } else {
      // Other ASCII punctuation is escaped, so `a]b` becomes `a\]b`; characters beyond ASCII are
      // copied whole.
      if (r.cp < 0x80 && isAsciiPunct(static_cast<unsigned char>(r.cp))) out.push_back('\\');
      out.append(value.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

// ---- FieldAt ----

FieldEdit FieldAt(std::string_view text, int64_t line, int64_t col) {
  ScanResult scan = ExtractFields(text);
  const size_t off = offsetOf(text, line, col);
  for (const Field& f : scan.fields) {
    // Fields come in text order, so once one starts past the cursor no later one can hold it.
    if (static_cast<size_t>(f.offset) > off) break;
    size_t end = static_cast<size_t>(f.end);
    bool withTooltip = false;
    // Hints are in text order too; this finds the first hint starting at or after the field's end.
    auto hint = std::lower_bound(scan.hints.begin(), scan.hints.end(), f.end,
                                 [](const Hint& h, int64_t v) { return h.offset < v; });
    for (; hint != scan.hints.end(); ++hint) {
      // Fill hints are passed over; the first tooltip decides, and it extends the span only when
      // nothing but white space separates it from the field.
      if (hint->kind != "tooltip") continue;
      if (onlySpace(text.substr(end, static_cast<size_t>(hint->offset) - end))) {
        end = static_cast<size_t>(hint->end);
        withTooltip = true;
      }
      break;
    }
    // The end is inclusive, so a cursor right after `]` or after the tooltip's `-->` still selects
    // the field.
    if (off > end) continue;
    FieldEdit e;
    e.ok = true;
    e.spec = specOf(f, withTooltip);
    Position a = position(text, static_cast<size_t>(f.offset));
    Position b = position(text, end);
    e.line = a.line;
    e.col = a.col;
    e.endLine = b.line;
    e.endCol = b.col;
    return e;
  }
  // No field at the cursor gives ok = false and zero positions.
  return {};
}

// ---- FormatField ----

Result<std::string> FormatField(const FieldSpec& spec) {
  // The name is checked before the kind, so a bad name fails even when the kind is unknown.
  if (!checkFieldName(spec.name)) return fail(formatMessage(kBadName, {spec.name}));
  std::string head = "[@";
  if (!spec.name.empty()) head += "#" + spec.name;
  std::string body;
  const std::string& kind = spec.kind;
  if (kind.empty() || kind == "text") {
    body = textLine(oneLine(spec.value), spec.chars > 0 ? spec.chars : 20);
  } else if (kind == "check") {
    // An unchecked box has an empty body, `[@]` or `[@#name]`, which `classify` reads as an
    // unchecked box again.
    if (spec.checked) body = "x";
  } else if (kind == "pattern") {
    std::string pattern = oneLine(spec.pattern);
    if (pattern.empty()) return fail(std::string(kNoPattern));
    if (pattern.find('_') != std::string::npos) return fail(std::string(kPatternLine));
    const int64_t length = runeCount(pattern);
    // The same limits `classify` applies: no `_`, at most 40 code points, and a preset no longer
    // than the pattern, both counted before masking.
    if (length > kMaxPattern) return fail(std::string(kPatternLong));
    body = maskPattern(pattern);
    std::string value = oneLine(spec.value);
    if (!value.empty()) {
      if (runeCount(value) > length) return fail(formatMessage(kPresetLong, {length}));
      body += "=" + MaskFieldValue(value);
    }
  } else if (kind == "multiline") {
    std::string value = crlfToLf(spec.value);
    std::vector<std::string_view> valueLines;
    if (!value.empty()) valueLines = splitLf(value);
    const size_t rows = static_cast<size_t>(spec.rows > 0 ? spec.rows : 1);
    // Never fewer lines than the value has: rows 2, width 10 and value `a` give `__a_______` and
    // then a line of 10 underscores.
    const size_t count = std::max(rows, valueLines.size());
    const int64_t width = spec.chars > 0 ? spec.chars : 40;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) body += "\n";
      body += textLine(i < valueLines.size() ? trimSpace(valueLines[i]) : std::string_view(), width);
    }
    if (spec.fillPage) body += "\n…";
  } else if (kind == "signature") {
    body = "Unterschrift: " + MaskFieldValue(oneLine(spec.role));
  } else {
    return fail(formatMessage(kUnknownKind, {kind}));
  }
  std::string out = head;
  if (!spec.name.empty() && !body.empty()) out += " ";
  out += body + "]";
  std::string tooltip = oneLine(spec.tooltip);
  if (tooltip.empty()) return out;
  // A `-->` inside would end the comment early and leave the rest of the tooltip in the text.
  if (tooltip.find("-->") != std::string::npos) return fail(std::string(kTooltipEnd));
  return out + " <!--* " + tooltip + " -->";
}

// ---- FillFields ----

std::string fillText(std::string_view body, std::string_view value) {
  // The old body's widest line, in code points, sets the width every new line is padded to.
  std::vector<std::string_view> old = splitLf(body);
  int64_t n = 0;
  for (std::string_view l : old) n = std::max(n, runeCount(l));
  std::string v = crlfToLf(value);
  std::vector<std::string> lines;
  // A one-line body takes the value collapsed to one line; a longer body takes one value line per
  // line.
  if (old.size() == 1) {
    lines.push_back(collapseSpace(v));
  } else {
    for (std::string_view l : splitLf(v)) lines.emplace_back(l);
  }
  // The field grows for extra value lines but keeps all its old lines: a three-line body filled
  // with a one-line value gets two empty lines.
  const size_t count = std::max(old.size(), lines.size());
  std::string out;
  for (size_t j = 0; j < count; ++j) {
    if (j > 0) out += "\n";
    std::string_view t = j < lines.size() ? trimSpace(lines[j]) : std::string_view();
    if (!t.empty()) {
      std::string line = "__" + MaskFieldValue(t);
      // Unlike `textLine`, the padding counts the masked line with its leading `__`: an old width
      // of 10 and value `Ab` give `__Ab` plus 6 underscores.
      line += underscores(std::max<int64_t>(n - runeCount(line), 2));
      out += line;
    } else {
      out += underscores(std::max<int64_t>(n, 4));
    }
  }
  return out;
}

FillResult FillFields(std::string_view text, const std::map<std::string, std::string>& values) {
  ScanResult scan = ExtractFields(text);
  FillResult result;
  std::string& out = result.text;
  out.reserve(text.size() + text.size() / 8);
  size_t copy = 0;
  for (const Field& f : scan.fields) {
    auto it = values.find(f.name);
    // Signatures are never filled; lookup also matches generated names such as `feld_1`.
    if (it == values.end() || f.kind == FieldKind::signature) continue;
    const size_t start = static_cast<size_t>(f.offset), end = static_cast<size_t>(f.end);
    // Skips fields that overlap text already written, reach past the text or are shorter than
    // `[@]`.
    if (start < copy || end > text.size() || end < start + 3) continue;
    std::string_view inner = text.substr(start + 2, end - start - 3);
    std::string_view rest = trimSpaceTab(inner, true, false);
    std::string_view lead = inner.substr(0, inner.size() - rest.size());
    std::string head;
    std::string_view body;
    if (f.named) {
      std::string_view name;
      size_t after = 0;
      // The name is read again from the text and must match, else the field is left as it was.
      if (!splitName(inner, name, after) || name != f.name) continue;
      // Any spaces or tabs between name and body are rewritten as one space.
      head = "#" + std::string(name) + " ";
      body = trimSpaceTab(inner.substr(after), true, false);
    } else {
      head = std::string(lead);
      body = rest;
    }
    const std::string v(trimSpace(it->second));
    std::string newBody;
    if (f.kind == FieldKind::check) {
      if (truthy(v)) {
        newBody = "x";
      } else {
        // A false value empties the body and drops the space after the name, giving `[@#name]`.
        head = std::string(trimSpaceTab(head, false, true));
      }
    } else if (!f.pattern.empty()) {
      // Pattern fields keep their pattern and take the value as preset after `=`.
      newBody = fillPattern(f.pattern, v);
    } else {
      newBody = fillText(body, v);
    }
    out.append(text.substr(copy, start - copy));
    out += "[@";
    out += head;
    out += newBody;
    out += "]";
    // Whatever follows `]`, such as a tooltip comment, is copied unchanged with the next stretch
    // of text.
    copy = end;
    result.filled.push_back(f.name);
  }
  out.append(text.substr(copy));
  return result;
}

}  // namespace tarnwick::znx
