// Rendering a template: checking and normalising the user's answers,
// filling the placeholders of the body and the file name, writing the
// front matter answers and checking the new document.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "znx/analysis.h"
#include "znx/frontmatter.h"
#include "znx/migrate.h"  // lineOffset
#include "znx/regex.h"
#include "znx/templates.h"
#include "znx/text.h"
#include "znx/variables.h"
#include "znx/yaml.h"

namespace tarnwick::znx {
namespace {

// The front matter keys of znx templates are written in this order. Ids not listed rank -1, so the
// stable sort puts them first in their field order.
constexpr std::string_view kZNXKeyOrder[] = {"doc_id",      "version",     "title",
                                             "description", "event_kinds", "meta"};

using Values = std::map<std::string, std::vector<std::string>>;

const RE2& placeholderPattern() {
  // Matches `{{name}}` or `{{ name | filter }}`; names are ASCII letters, digits and underscores,
  // and filters are lower-case letters.
  static const RE2 re(R"(\{\{\s*([a-zA-Z0-9_]+)\s*(?:\|\s*([a-z]+)\s*)?\}\})", regexOptions(true));
  return re;
}

const RE2& refNoPattern() {
  // Three hyphen-separated parts: letters, letters or digits, and digits. Input is upper-cased
  // before matching.
  static const RE2 re("^([A-Za-z]+)-([A-Za-z0-9]+)-([0-9]+)$", regexOptions(true));
  return re;
}

// Multi fields hold a list of values; every other field holds at most one.
bool isMulti(const TemplateField& f) {
  return f.type == "multiselect" || (f.type == "docref" && f.multiple);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::vector<std::string> collectValues(const Json& value, const TemplateField& f) {
  std::vector<std::string> raw;
  // A null or missing answer gives no values.
  if (value.is_null()) {
  } else if (value.is_number()) {
    raw.push_back(shortestDecimal(value.get<double>()));
  } else if (value.is_array()) {
    // Arrays are taken element by element even for single fields; normalize then refuses more than
    // one.
    for (const Json& v : value) raw.push_back(plainTextOf(v));
  } else {
    std::string text = plainTextOf(value);
    // Only multi fields split a string at commas: "a, b,,c" gives four items, and the empty one is
    // dropped below.
    if (isMulti(f)) {
      size_t start = 0;
      for (;;) {
        size_t comma = text.find(',', start);
        raw.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      raw.push_back(std::move(text));
    }
  }
  std::vector<std::string> out;
  for (std::string& v : raw) {
    // Multiline values are only trimmed and keep their inner line breaks; the rest go through
    // collapseSpace, and values that end up empty are dropped.
    std::string t = f.type == "multiline" ? std::string(trimSpace(v)) : collapseSpace(v);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Both the length range and the all-digit rule must hold: "7" passes for 1..2 digits, while "007"
// fails.
bool digits(std::string_view s, size_t minLen, size_t maxLen, int& out) {
  if (s.size() < minLen || s.size() > maxLen) return false;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  out = 0;
  for (char c : s) out = out * 10 + (c - '0');
  return true;
}

bool validDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = days[m - 1];
  // Gregorian leap years: 2024 and 2000 allow 29 February, 1900 does not.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::optional<std::string> checkNumber(const std::string& text, const TemplateField& f,
                                       std::string& out) {
  std::string s = text;
  // A decimal comma is accepted ("3,5" reads 3.5), and a leading plus is dropped.
  std::replace(s.begin(), s.end(), ',', '.');
  std::string_view sv = s;
  if (sv.starts_with('+')) sv.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), v);
  // An empty string (say, "+" alone) or trailing text after the number is refused.
  if (sv.empty() || ec != std::errc() || ptr != sv.data() + sv.size()) return "keine Zahl";
  if ((f.min && v < *f.min) || (f.max && v > *f.max))
    return "außerhalb von " + (f.min ? shortestDecimal(*f.min) : "…") + " bis " +
           (f.max ? shortestDecimal(*f.max) : "…");
  // Steps count from `min` and are checked only when it is set: min 0, step 0.5 refuses 1.25,
  // because q = 2.5.
  if (f.step && *f.step > 0 && f.min) {
    double q = (v - *f.min) / *f.step;
    if (std::fabs(q - std::round(q)) > 1e-9) return "nur in Schritten von " + shortestDecimal(*f.step);
  }
  out = shortestDecimal(v);
  // The stored value uses a decimal comma: 3.5 becomes "3,5".
  std::replace(out.begin(), out.end(), '.', ',');
  return std::nullopt;
}

std::optional<std::string> checkValue(const std::string& text, const TemplateInput& in,
                                      std::string& out) {
  const TemplateField& f = in.field;
  if (f.type == "date") {
    int y, m, d;
    // parseDate accepts TT.MM.JJJJ and JJJJ-MM-TT; the output follows `format`, with TT.MM.JJJJ
    // for any other value.
    if (!parseDate(text, y, m, d)) return "Datum als TT.MM.JJJJ";
    std::string year = std::to_string(y);
    out = f.format == "JJJJ-MM-TT" ? year + "-" + twoDigits(m) + "-" + twoDigits(d)
                                   : twoDigits(d) + "." + twoDigits(m) + "." + year;
    return std::nullopt;
  }
  if (f.type == "time") {
    size_t colon = text.find(':');
    int h = 0, m = 0;
    if (colon == std::string::npos || !digits(std::string_view(text).substr(0, colon), 1, 2, h) ||
        !digits(std::string_view(text).substr(colon + 1), 2, 2, m) || h >= 24 || m >= 60)
      return "Uhrzeit als HH:MM";
    out = twoDigits(h) + ":" + twoDigits(m);
    return std::nullopt;
  }
  if (f.type == "refno") {
    std::string upper = toUpper(text);
    std::string prefix;
    // The prefix is compared case-insensitively, and the whole stored value is upper-cased.
    if (!RE2::FullMatch(upper, refNoPattern(), &prefix) || toUpper(prefix) != toUpper(f.prefix))
      return formatMessage("Kennung als %s-BEREICH-NUMMER, z. B. %s-QM-001", {f.prefix, toUpper(f.prefix)});
    out = upper;
    return std::nullopt;
  }
  if (f.type == "number") return checkNumber(text, f, out);
  // Select fields and single docrefs must equal an option exactly. Other types are stored as
  // collected.
  if (f.type == "select" || (f.type == "docref" && !f.multiple)) {
    if (std::find(in.optionList.begin(), in.optionList.end(), text) == in.optionList.end())
      return "kein Wert aus der Liste";
  }
  out = text;
  return std::nullopt;
}

std::optional<std::string> normalize(const Json& value, const TemplateInput& in,
                                     std::vector<std::string>& out) {
  const TemplateField& f = in.field;
  std::vector<std::string> l = collectValues(value, f);
  // An optional single field gets one empty string, so its placeholders expand to nothing; an
  // optional multi field gets an empty list.
  if (l.empty()) {
    if (f.required) return "Pflichtfeld";
    if (!isMulti(f)) out = {""};
    return std::nullopt;
  }
  if (isMulti(f)) {
    // Every value of a multi field must be an option; repeated values are allowed.
    for (const auto& v : l)
      if (std::find(in.optionList.begin(), in.optionList.end(), v) == in.optionList.end())
        return formatMessage("%q ist kein Wert aus der Liste", {v});
    out = std::move(l);
    return std::nullopt;
  }
  if (l.size() > 1) return "nur ein Wert erlaubt";
  std::string normal;
  if (auto msg = checkValue(l[0], in, normal)) return msg;
  out = {std::move(normal)};
  return std::nullopt;
}

std::vector<std::string> frontMatterLines(const std::vector<TemplateInput>& fields,
                                          const Values& values, bool isZNX) {
  std::vector<const TemplateInput*> fm;
  for (const auto& in : fields)
    if (in.field.target == "frontmatter") fm.push_back(&in);
  if (isZNX) {
    auto rank = [](std::string_view id) -> int {
      auto it = std::find(std::begin(kZNXKeyOrder), std::end(kZNXKeyOrder), id);
      return it == std::end(kZNXKeyOrder) ? -1 : static_cast<int>(it - std::begin(kZNXKeyOrder));
    };
    std::stable_sort(fm.begin(), fm.end(), [&](const TemplateInput* a, const TemplateInput* b) {
      return rank(a->field.id) < rank(b->field.id);
    });
  }
  std::vector<std::string> lines;
  for (const TemplateInput* in : fm) {
    auto it = values.find(in->field.id);
    const std::vector<std::string> empty;
    // An id without an entry is written as having no values.
    const std::vector<std::string>& l = it == values.end() ? empty : it->second;
    if (isMulti(in->field)) {
      std::vector<std::string> quoted;
      for (const auto& v : l) quoted.push_back(yamlScalar(v));
      // Multi fields are always written as a YAML flow list, as `id: []` when empty.
      lines.push_back(in->field.id + ": [" + join(quoted, ", ") + "]");
    } else {
      std::string j = join(l, ", ");
      // A single field with an empty value writes no line.
      if (!j.empty()) lines.push_back(in->field.id + ": " + yamlScalar(j));
    }
  }
  return lines;
}

std::string withFrontMatter(std::string_view text, const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string(text);
  std::string b = join(lines, "\n") + "\n";
  FrontMatterBlock block = frontMatterBlock(text);
  if (block.found) {
    // The new keys go in at the first YAML line of the existing block, ahead of its current keys;
    // yamlLine is 1-based.
    size_t at = lineOffset(text, block.yamlLine - 1);
    std::string out(text.substr(0, at));
    out += b;
    out.append(text.substr(at));
    return out;
  }
  size_t start = 0;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) ++start;
  return "---\n" + b + "---\n" + std::string(text.substr(start));
}

}  // namespace

// Dotted dates take 1–2 digit day and month and a 4-digit year ("1.2.2024"); ISO dates must be
// exactly 10 characters.
bool parseDate(std::string_view text, int& y, int& m, int& d) {
  size_t dot1 = text.find('.');
  if (dot1 != std::string_view::npos) {
    size_t dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return false;
    if (!digits(text.substr(0, dot1), 1, 2, d) || !digits(text.substr(dot1 + 1, dot2 - dot1 - 1), 1, 2, m) ||
        !digits(text.substr(dot2 + 1), 4, 4, y))
      return false;
    return validDate(y, m, d);
  }
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!digits(text.substr(0, 4), 4, 4, y) || !digits(text.substr(5, 2), 2, 2, m) ||
      !digits(text.substr(8, 2), 2, 2, d))
    return false;
  return validDate(y, m, d);
}

std::string yamlScalar(std::string_view text) {
  auto r = yaml::writeScalar(text);
  // If writeScalar fails, an empty quoted string is written.
  if (!r) return "\"\"";
  return std::string(trimSpace(*r));
}

std::string sanitizeFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
        c == '|' || c == '?' || c == '*')
      c = '_';
  }
  out = std::string(trimSpace(out));
  if (out.empty()) return out;
  size_t dot = out.rfind('.');
  // An existing .md suffix is kept in any case ("Plan.MD"); "a.txt" becomes "a.txt.md". A name
  // that trims to empty stays empty.
  if (dot != std::string::npos && toLower(out.substr(dot)) == ".md") return out;
  return out + ".md";
}

RenderResult TemplateInfo::Render(const Json& answers) const {
  RenderResult r;
  // A template with problems renders nothing, and the problems go under the empty key.
  if (!problems.empty()) {
    r.fieldErrors[""] = "Vorlage fehlerhaft: " + join(problems, "; ");
    return r;
  }
  Values values;
  for (const TemplateInput& in : fields) {
    const Json* value = nullptr;
    if (answers.is_object()) {
      auto it = answers.find(in.field.id);
      if (it != answers.end()) value = &*it;
    }
    std::vector<std::string> l;
    // A missing answer is treated as null, so required fields fail. Every field is checked before
    // returning, so all errors are collected.
    if (auto msg = normalize(value ? *value : Json(nullptr), in, l)) r.fieldErrors[in.field.id] = *msg;
    values[in.field.id] = std::move(l);
  }
  if (!r.fieldErrors.empty()) return r;
  const bool isZNX = category == "znx";
  // With `keepVariables`, unfiltered placeholders that name variables stay as written; names
  // without values always stay as written.
  auto expandAll = [&](std::string_view text, bool keepVariables) {
    std::string out;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece nameP, filterP;
    size_t copied = 0;
    while (RE2::FindAndConsume(&input, placeholderPattern(), &nameP, &filterP)) {
      // The consumed input starts right after the match, which gives its end offset.
      const size_t matchEnd = static_cast<size_t>(input.data() - text.data());
      // The match is the last "{{" before the consumed end that the pattern accepted.
      size_t matchStart = static_cast<size_t>(nameP.data() - text.data());
      matchStart = text.rfind("{{", matchStart);
      // Text between matches is copied verbatim.
      out.append(text.substr(copied, matchStart - copied));
      copied = matchEnd;
      std::string_view whole = text.substr(matchStart, matchEnd - matchStart);
      std::string name(nameP.data(), nameP.size());
      std::string filter = filterP.data() ? std::string(filterP.data(), filterP.size()) : "";
      auto it = values.find(name);
      if ((keepVariables && isVariable(name) && filter.empty()) || it == values.end()) {
        out.append(whole);
        continue;
      }
      const std::vector<std::string>& l = it->second;
      // `ref` appends each value's known non-empty title: "A-QM-001" becomes "A-QM-001 (Title)".
      if (filter == "ref") {
        std::vector<std::string> parts;
        for (const auto& v : l) {
          auto t = titles.find(v);
          parts.push_back(t != titles.end() && !t->second.empty() ? v + " (" + t->second + ")" : v);
        }
        out += join(parts, ", ");
      } else if (filter == "list") {
        // `list` writes a YAML flow sequence of quoted scalars.
        std::vector<std::string> parts;
        for (const auto& v : l) parts.push_back(yamlScalar(v));
        out += "[" + join(parts, ", ") + "]";
      } else if (filter == "yaml") {
        out += yamlScalar(join(l, ", "));
      } else {
        // Without a filter, or with an unknown one, values are joined with ", ".
        out += join(l, ", ");
      }
    }
    out.append(text.substr(copied));
    return out;
  };
  // Variables are kept in the body only for templates of category "znx".
  std::string body = expandAll(bodyText, isZNX);
  r.content = withFrontMatter(body, frontMatterLines(fields, values, isZNX));
  // The file name never keeps variables, and it is set only when the schema names a file.
  if (schema && !schema->file.empty()) r.fileName = sanitizeFileName(expandAll(schema->file, false));
  // The diagnostics come from checking the finished document, front matter included.
  r.diagnostics = Check(r.content, Detect(r.content));
  return r;
}

}  // namespace tarnwick::znx
