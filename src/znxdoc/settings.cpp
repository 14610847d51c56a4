/*
 * Reads the print settings of a document and turns them into CSS. readSettings starts from the ZNX
 * header's reference number, version and title, then applies the layout file: language, title,
 * watermark, running header and logo. Next it passes each front matter key through a reader for
 * its kind, and finally it checks the page geometry and builds the running header and footer as
 * CSS content. The readers report faults as DocError with the line of the key in doc.md; unknown
 * or unsupported keys only add warnings. pageCss writes the @page rules and custom properties from
 * the finished Settings, and cssString quotes the document texts that reach the style sheet.
 */
#include "znxdoc/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <regex>

#include "znx/frontmatter.h"
#include "znx/kinds.h"
#include "znx/meta.h"
#include "znx/yaml.h"

namespace tarnwick::znxdoc {
namespace {

namespace yaml = znx::yaml;

// Bytes pass through unsigned char because tolower is undefined for negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips spaces, tabs and line ends at both ends; text of only these gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A document value being read: its node and the line of its key in doc.md.
struct Value {
  // References into the parsed front matter: a Value must not outlive the document it was read
  // from.
  const yaml::Document& doc;
  const yaml::Node& node;
  std::string key;
  // Absolute line in doc.md: the block's first line plus the key's line within the block, minus
  // one.
  int64_t line;
};

// Every reader's error goes through here, so each error carries the key's line.
std::unexpected<DocError> bad(const Value& v, std::string message) {
  return std::unexpected(DocError{v.line, std::move(message)});
}

// Mappings and lists are shown as an ellipsis in messages.
std::string shown(const yaml::Node& node) {
  return node.kind == yaml::NodeKind::scalar ? node.text : std::string("…");
}

// A null scalar reads as empty. A list of texts is joined with commas, so [Anna, Ben] gives "Anna,
// Ben". An empty list gives empty text, and a nested list or a mapping is a fault.
std::expected<std::string, DocError> text(const Value& v) {
  if (v.node.kind == yaml::NodeKind::scalar) return v.node.isNull() ? std::string() : v.node.text;
  if (v.node.kind == yaml::NodeKind::sequence) {
    // A list of names or words reads as one line.
    std::string out;
    for (auto id : v.node.children) {
      const auto& item = v.doc.resolve(id);
      if (item.kind != yaml::NodeKind::scalar) return bad(v, fmt::format("„{}“ erwartet einen Text oder eine Liste von Texten", v.key));
      if (!out.empty()) out += ", ";
      out += item.text;
    }
    return out;
  }
  return bad(v, fmt::format("„{}“ erwartet einen Text", v.key));
}

// Case and surrounding space do not matter, and German ja and nein count too; anything else, such
// as 1 or 0, is neither true nor false.
std::optional<bool> boolOf(std::string_view raw) {
  const auto t = lower(trim(raw));
  if (t == "true" || t == "yes" || t == "on" || t == "ja") return true;
  if (t == "false" || t == "no" || t == "off" || t == "nein") return false;
  return std::nullopt;
}

std::expected<bool, DocError> boolean(const Value& v) {
  if (v.node.kind == yaml::NodeKind::scalar)
    if (auto b = boolOf(v.node.text)) return *b;
  return bad(v, fmt::format("„{}“ erwartet true oder false, nicht „{}“", v.key, shown(v.node)));
}

// A length in millimetres; `bareUnit` is the unit of a bare number.
std::optional<double> millimetres(std::string_view raw, std::string_view bareUnit) {
  // Accepts a non-negative number with a point or a comma as decimal mark, followed by an optional
  // unit in any case. A sign, an exponent or a leading point does not match.
  static const std::regex re(R"(^\s*(\d+(?:[.,]\d+)?)\s*(mm|cm|in|pt|px)?\s*$)", std::regex::icase);
  std::string s(raw);
  std::smatch m;
  if (!std::regex_match(s, m, re)) return std::nullopt;
  std::string number = m[1].str();
  std::ranges::replace(number, ',', '.');
  // The comma is replaced first, so 2,5cm reads as 2.5; the regex leaves stod only digits and at
  // most one point.
  const double n = std::stod(number);
  // Conversions: 1cm is 10 millimetres, 1in is 25.4, 1pt is 25.4/72 (12pt ≈ 4.23mm) and 1px is
  // 25.4/96.
  const std::string unit = m[2].matched ? lower(m[2].str()) : std::string(bareUnit);
  if (unit == "mm") return n;
  if (unit == "cm") return n * 10;
  if (unit == "in") return n * 25.4;
  if (unit == "pt") return n * 25.4 / 72;
  if (unit == "px") return n * 25.4 / 96;
  // Reached only when the bare unit is none of the five.
  return std::nullopt;
}

// A font size as a CSS value (a bare number is points); sensible sizes only.
std::expected<std::string, DocError> fontSize(const Value& v) {
  // The size is checked in millimetres, from 1.5 to 50 (about 4.25pt to 141.73pt), then written
  // back in points: 11 gives 11.00pt and 4mm gives 11.34pt.
  if (v.node.kind == yaml::NodeKind::scalar)
    if (auto mm = millimetres(v.node.text, "pt"); mm && *mm >= 1.5 && *mm <= 50)
      return fmt::format("{:.2f}pt", *mm * 72 / 25.4);
  return bad(v, fmt::format("ungültige Schriftgröße für „{}“: „{}“ (erwartet z. B. 11pt)", v.key, shown(v.node)));
}

struct PageSize {
  const char* name;
  double width, height;
};
// Portrait sizes in millimetres, width first; landscape swaps them at the end of readSettings.
constexpr std::array kPageSizes = {
    PageSize{"a3", 297, 420}, PageSize{"a4", 210, 297},       PageSize{"a5", 148, 210},
    PageSize{"a6", 105, 148}, PageSize{"b5", 176, 250},       PageSize{"letter", 215.9, 279.4},
    PageSize{"legal", 215.9, 355.6},
};

std::expected<void, DocError> pageSize(const Value& v, Settings& s) {
  if (v.node.kind == yaml::NodeKind::scalar) {
    // Names match after trimming and in any case, so A4 and a4 are the same.
    const auto name = lower(trim(v.node.text));
    for (const auto& size : kPageSizes) {
      if (name == size.name) {
        s.pageWidth = size.width;
        s.pageHeight = size.height;
        return {};
      }
    }
    // "210mm 297mm" or "210mm x 297mm"
    static const std::regex pair(R"(^\s*(\S+?)\s*(?:\s|x|×)\s*(\S+)\s*$)", std::regex::icase);
    std::smatch m;
    // The lazy first group ends at the first space, x or ×. So 210x297 splits into 210 and 297,
    // and 8.5in x 11in gives 215.9mm by 279.4mm. Each side must lie between 50 and 2000
    // millimetres.
    if (std::regex_match(v.node.text, m, pair)) {
      auto w = millimetres(m[1].str(), "mm");
      auto h = millimetres(m[2].str(), "mm");
      if (w && h && *w >= 50 && *h >= 50 && *w <= 2000 && *h <= 2000) {
        s.pageWidth = *w;
        s.pageHeight = *h;
        return {};
      }
    }
  }
  // A list, a mapping and an unmatched text all end here.
  return bad(v, fmt::format("unbekannte Seitengröße „{}“ (A3, A4, A5, A6, B5, Letter, Legal oder Breite und Höhe wie 210mm 297mm)",
                            shown(v.node)));
}

// Values are collected first and written to the settings only after every check, so a fault leaves
// the earlier margins in place.
std::expected<void, DocError> margin(const Value& v, Settings& s) {
  std::vector<double> values;
  auto fault = [&] {
    return bad(v, fmt::format("ungültiger Seitenrand „{}“ (erwartet eine bis vier Längen wie 20mm oder 2cm 1.5cm)", shown(v.node)));
  };
  if (v.node.kind == yaml::NodeKind::scalar) {
    std::string raw = v.node.text;
    size_t at = 0;
    // Splits at spaces and tabs, and each part must be a length on its own, so "2 cm" with a space
    // is a fault.
    while (at < raw.size()) {
      const auto start = raw.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      const auto end = std::min(raw.find_first_of(" \t", start), raw.size());
      auto mm = millimetres(raw.substr(start, end - start), "mm");
      if (!mm) return fault();
      values.push_back(*mm);
      at = end;
    }
  } else if (v.node.kind == yaml::NodeKind::mapping) {
    // Starts from the margins already set, so a mapping changes only the sides it names; it always
    // yields four values.
    double sides[4] = {s.margin[0], s.margin[1], s.margin[2], s.margin[3]};
    for (size_t i = 0; i + 1 < v.node.children.size(); i += 2) {
      const auto& key = v.doc.resolve(v.node.children[i]);
      const auto& value = v.doc.resolve(v.node.children[i + 1]);
      static const std::array<std::string_view, 4> names = {"top", "right", "bottom", "left"};
      const auto found = std::ranges::find(names, key.text);
      // Keys must be exactly top, right, bottom or left, in lower case.
      if (found == names.end() || value.kind != yaml::NodeKind::scalar) return fault();
      auto mm = millimetres(value.text, "mm");
      if (!mm) return fault();
      sides[found - names.begin()] = *mm;
    }
    values.assign(sides, sides + 4);
  }
  // An empty text, a list, or more than four lengths is a fault.
  if (values.empty() || values.size() > 4) return fault();
  // CSS order: one value for all sides, two for vertical and horizontal, ...
  const double t = values[0];
  const double r = values.size() > 1 ? values[1] : t;
  const double b = values.size() > 2 ? values[2] : t;
  // Three values 10 20 30 give top 10, right and left 20, and bottom 30. The two values 2cm 1.5cm
  // give 20 for top and bottom and 15 for right and left.
  const double l = values.size() > 3 ? values[3] : r;
  // No side may exceed 100mm.
  for (double m : {t, r, b, l})
    if (m > 100) return fault();
  s.margin[0] = t;
  s.margin[1] = r;
  s.margin[2] = b;
  s.margin[3] = l;
  return {};
}

// Font family names, each quoted: nothing of the document reaches the style
// sheet unquoted.
std::expected<std::string, DocError> fontFamily(const Value& v, std::string_view fallback) {
  auto names = text(v);
  if (!names) return std::unexpected(names.error());
  std::string out;
  size_t at = 0;
  // The <= lets the loop read the text after the last comma; empty names, such as after a trailing
  // comma, are skipped.
  while (at <= names->size()) {
    const auto end = std::min(names->find(',', at), names->size());
    auto name = trim(std::string_view(*names).substr(at, end - at));
    // Outer matching quotes are removed before cssString adds its own: Inter, 'Noto Sans' becomes
    // "Inter", "Noto Sans", followed by the fallback family.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    if (!name.empty()) out += cssString(name) + ", ";
    at = end + 1;
  }
  // Text of only commas or spaces names no font and is a fault.
  if (out.empty()) return bad(v, fmt::format("„{}“ nennt keine Schrift", v.key));
  return out + std::string(fallback);
}

std::expected<std::string, DocError> color(const Value& v) {
  // Accepts hex with three to eight digits, a name of three to thirty letters, or rgb()/rgba()
  // with numbers and percentages; the captured value comes back without its surrounding space.
  static const std::regex re(R"(^\s*(#[0-9a-fA-F]{3,8}|[a-zA-Z]{3,30}|rgba?\(\s*[\d.%]+\s*,\s*[\d.%]+\s*,\s*[\d.%]+\s*(,\s*[\d.]+\s*)?\))\s*$)");
  std::smatch m;
  if (v.node.kind == yaml::NodeKind::scalar && std::regex_match(v.node.text, m, re)) return m[1].str();
  return bad(v, fmt::format("ungültige Farbe für „{}“: „{}“ (erwartet z. B. #1f4e79)", v.key, shown(v.node)));
}

// Maps each accepted spelling to its meaning, trimmed and in any case; a fault lists the accepted
// spellings in the order given.
std::expected<std::string, DocError> choice(const Value& v, std::initializer_list<std::pair<std::string_view, std::string_view>> allowed) {
  std::string list;
  if (v.node.kind == yaml::NodeKind::scalar) {
    const auto t = lower(trim(v.node.text));
    for (const auto& [name, meaning] : allowed)
      if (t == name) return std::string(meaning);
  }
  for (const auto& [name, _] : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
  return bad(v, fmt::format("unbekannter Wert „{}“ für „{}“ (erlaubt: {})", shown(v.node), v.key, list));
}

std::expected<std::vector<int>, DocError> headingLevels(const Value& v) {
  // true means h1 and false means none; h3, H3 and 3 all mean 3; levels outside 1 to 6 are
  // refused.
  auto level = [&](const yaml::Node& n) -> std::optional<int> {
    if (n.kind != yaml::NodeKind::scalar) return std::nullopt;
    auto t = lower(trim(n.text));
    if (auto b = boolOf(t)) return *b ? 1 : 0;
    if (t.size() == 2 && t[0] == 'h') t = t.substr(1);
    if (t.size() == 1 && t[0] >= '1' && t[0] <= '6') return t[0] - '0';
    return std::nullopt;
  };
  std::vector<int> out;
  auto fault = [&] {
    return bad(v, fmt::format("„page-break-before“ erwartet Überschriftenebenen wie h1 oder [1, 2], nicht „{}“", shown(v.node)));
  };
  if (v.node.kind == yaml::NodeKind::sequence) {
    for (auto id : v.node.children) {
      auto l = level(v.doc.resolve(id));
      // Inside a list, false and off are faults, not an empty choice.
      if (!l || *l == 0) return fault();
      out.push_back(*l);
    }
  } else {
    auto l = level(v.node);
    if (!l) return fault();
    // A single false yields an empty list, so no heading starts a new page.
    if (*l > 0) out.push_back(*l);
  }
  return out;
}

// A running band's text with its placeholders as CSS `content`.
std::string bandContent(std::string_view templ, const Settings& s) {
  // Literal text gathers in pending and is quoted as one CSS string, while {page} and {pages}
  // become CSS counters. So Seite {page} von {pages} gives "Seite " counter(page) " von "
  // counter(pages).
  std::string out;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) out += cssString(pending) + " ";
    pending.clear();
  };
  size_t at = 0;
  while (at < templ.size()) {
    if (templ[at] == '{') {
      const auto close = templ.find('}', at);
      if (close != std::string_view::npos) {
        const auto name = templ.substr(at + 1, close - at - 1);
        std::optional<std::string> value;
        if (name == "page" || name == "pages") {
          flush();
          out += fmt::format("counter({}) ", name);
          at = close + 1;
          continue;
        }
        // Fields are taken from the settings as they are at this moment, which is why readSettings
        // calls this only after all keys are read. Their text joins the literal text and is not
        // searched for placeholders.
        if (name == "title") value = s.title;
        else if (name == "doc_id") value = s.docId;
        else if (name == "version") value = s.version;
        else if (name == "date") value = s.date;
        else if (name == "label") value = s.label;
        if (value) {
          pending += *value;
          at = close + 1;
          continue;
        }
      }
    }
    // An unknown name such as {foo}, or a { without a closing brace, stays as literal text, one
    // character at a time.
    pending += templ[at++];
  }
  flush();
  // Drops the space after the last part. An empty template gives empty content, and pageCss then
  // leaves that box out.
  if (!out.empty()) out.pop_back();
  return out;
}

struct BandText {
  std::string left, center, right;
  // Set by a false value: the band is not printed at all.
  bool off = false;
};

std::expected<std::optional<BandText>, DocError> bandOf(const Value& v) {
  if (v.node.kind == yaml::NodeKind::scalar) {
    // Only false, no, off or nein turns the band off; any other scalar becomes centre text.
    if (auto b = boolOf(v.node.text); b && !*b) return BandText{.off = true};
    return BandText{.center = v.node.text};
  }
  if (v.node.kind == yaml::NodeKind::mapping) {
    BandText band;
    for (size_t i = 0; i + 1 < v.node.children.size(); i += 2) {
      const auto& key = v.doc.resolve(v.node.children[i]);
      const auto& value = v.doc.resolve(v.node.children[i + 1]);
      // Missing sides stay empty and a null side reads as empty; any key other than the three is a
      // fault.
      if (value.kind != yaml::NodeKind::scalar) return bad(v, fmt::format("„{}.{}“ erwartet einen Text", v.key, key.text));
      const std::string t = value.isNull() ? "" : value.text;
      if (key.text == "left") band.left = t;
      else if (key.text == "center") band.center = t;
      else if (key.text == "right") band.right = t;
      else return bad(v, fmt::format("„{}“ kennt nur left, center und right, nicht „{}“", v.key, key.text));
    }
    return band;
  }
  return bad(v, fmt::format("„{}“ erwartet einen Text oder left/center/right", v.key));
}

// Takes three forms: a list of roles or of {role, name} maps, a map from role to name, or a single
// role as text. A null value gives no signers.
std::expected<std::vector<Signer>, DocError> signers(const Value& v) {
  std::vector<Signer> out;
  auto fault = [&] { return bad(v, "„signatures“ erwartet eine Liste von Rollen (z. B. [Erstellt, Geprüft, Freigegeben])"); };
  if (v.node.kind == yaml::NodeKind::sequence) {
    for (auto id : v.node.children) {
      const auto& item = v.doc.resolve(id);
      if (item.kind == yaml::NodeKind::scalar) {
        out.push_back({item.text, ""});
      } else if (item.kind == yaml::NodeKind::mapping) {
        Signer signer;
        for (size_t i = 0; i + 1 < item.children.size(); i += 2) {
          const auto& key = v.doc.resolve(item.children[i]);
          const auto& value = v.doc.resolve(item.children[i + 1]);
          // Keys other than role and name are ignored, but a role is required.
          if (value.kind != yaml::NodeKind::scalar) return fault();
          if (key.text == "role") signer.role = value.text;
          else if (key.text == "name") signer.name = value.text;
        }
        if (signer.role.empty()) return fault();
        out.push_back(signer);
      } else {
        return fault();
      }
    }
  } else if (v.node.kind == yaml::NodeKind::mapping) {
    for (size_t i = 0; i + 1 < v.node.children.size(); i += 2) {
      const auto& value = v.doc.resolve(v.node.children[i + 1]);
      if (value.kind != yaml::NodeKind::scalar) return fault();
      // In the map form the key is the role, and a null value gives an empty name.
      out.push_back({v.doc.resolve(v.node.children[i]).text, value.isNull() ? "" : value.text});
    }
  } else if (v.node.kind == yaml::NodeKind::scalar && !v.node.isNull()) {
    out.push_back({v.node.text, ""});
  }
  return out;
}

// Keys no page can show: said so, never ignored in silence.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kUnsupported = {{
    {"pdf-standard", "znxdoc schreibt keine PDF-Standards wie PDF/A"},
    {"slides", "znxdoc setzt keine Folien"},
    {"slide-template", "znxdoc setzt keine Folien"},
    {"allow-http", "znxdoc lädt nichts aus dem Netz; Bilder aus dem Netz lädt Tarnwick vorher herunter"},
}};

// Keys of the ZNX document header with no print setting of their own.
constexpr std::array<std::string_view, 4> kIdentityKeys = {"doc_id", "version", "description", "event_kinds"};

}  // namespace

// Quote and backslash get a backslash. Control bytes, DEL, < and > become hex escapes ended by a
// space, so a line feed becomes \a followed by a space. Other bytes, UTF-8 included, pass through.
std::string cssString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>') {
      out += fmt::format("\\{:x} ", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::expected<Settings, DocError> readSettings(std::string_view markdown, std::string_view layoutYaml,
                                               std::string_view today) {
  Settings s;
  const auto meta = znx::DocumentMeta(markdown);
  s.docId = meta.refNo;
  s.version = meta.version;
  s.title = meta.title;

  // The layout file: Tarnwick's language, title, watermark and header.
  std::optional<BandText> layoutHeader;
  // A layout file of only whitespace counts as none, and a parse that yields no document is
  // skipped as well.
  if (!trim(layoutYaml).empty()) {
    auto parsed = yaml::parse(layoutYaml);
    if (!parsed)
      return std::unexpected(DocError{0, fmt::format("layout.yaml, Zeile {}: ungültiges YAML: {}", parsed.error().line,
                                                     parsed.error().message)});
    if (*parsed) {
      const auto& doc = **parsed;
      const auto& root = doc.node(doc.root);
      if (root.kind != yaml::NodeKind::mapping) return std::unexpected(DocError{0, "layout.yaml: keine Zuordnung von Schlüsseln"});
      for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
        const auto& key = doc.resolve(root.children[i]);
        const auto& value = doc.resolve(root.children[i + 1]);
        auto scalar = [&]() -> std::expected<std::string, DocError> {
          if (value.kind != yaml::NodeKind::scalar)
            return std::unexpected(DocError{0, fmt::format("layout.yaml, Zeile {}: „{}“ erwartet einen Text", key.line, key.text)});
          return value.isNull() ? std::string() : value.text;
        };
        if (key.text == "header") {
          if (value.kind != yaml::NodeKind::mapping)
            return std::unexpected(DocError{0, fmt::format("layout.yaml, Zeile {}: „header“ erwartet logo, left, center, right", key.line)});
          BandText band;
          for (size_t j = 0; j + 1 < value.children.size(); j += 2) {
            const auto& k = doc.resolve(value.children[j]);
            const auto& v = doc.resolve(value.children[j + 1]);
            // Values that are not plain text read as empty, and keys other than the four are
            // skipped without a warning.
            const std::string t = v.kind == yaml::NodeKind::scalar && !v.isNull() ? v.text : "";
            if (k.text == "left") band.left = t;
            else if (k.text == "center") band.center = t;
            else if (k.text == "right") band.right = t;
            else if (k.text == "logo") s.logo = t;
          }
          layoutHeader = band;
        } else if (key.text == "lang" || key.text == "title" || key.text == "watermark") {
          auto t = scalar();
          if (!t) return std::unexpected(t.error());
          // An empty lang or title keeps the earlier value, while an empty watermark clears it.
          if (key.text == "lang" && !t->empty()) s.lang = *t;
          if (key.text == "title" && !t->empty()) s.title = *t;
          if (key.text == "watermark") s.watermark = *t;
        } else {
          s.warnings.push_back(fmt::format("layout.yaml: unbekannter Schlüssel „{}“ bleibt unbeachtet", key.text));
        }
      }
    }
  }
  // Saved before the front matter is read, so a watermark in doc.md cannot replace one chosen by
  // the layout file.
  const std::string layoutWatermark = s.watermark;

  // The document's front matter (after a signature block, when there is one).
  const auto block = znx::frontMatterBlock(markdown);
  std::optional<BandText> header, footer;
  if (block.found) {
    auto parsed = yaml::parse(block.yaml);
    if (!parsed) {
      // A fault found at the end of the text (an unclosed bracket) belongs to its last line.
      const int64_t lines = static_cast<int64_t>(std::ranges::count(block.yaml, '\n')) + 1;
      return std::unexpected(DocError{block.yamlLine + std::clamp<int64_t>(parsed.error().line, 1, lines) - 1,
                                      fmt::format("ungültiges YAML im Front Matter: {}", parsed.error().message)});
    }
    if (*parsed) {
      const auto& doc = **parsed;
      const auto& root = doc.node(doc.root);
      if (root.kind != yaml::NodeKind::mapping)
        return std::unexpected(DocError{block.yamlLine, "Das Front Matter ist keine Zuordnung von Schlüsseln"});
      for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
        const auto& keyNode = doc.resolve(root.children[i]);
        const Value v{doc, doc.resolve(root.children[i + 1]), keyNode.text, block.yamlLine + keyNode.line - 1};
        const auto& key = v.key;
        // put, flag and size read the value and store it only on success. Their result goes to
        // done, which is checked after the chain of keys; branches that use other readers return
        // at once.
        auto put = [&](std::string& into) -> std::expected<void, DocError> {
          auto t = text(v);
          if (!t) return std::unexpected(t.error());
          into = trim(*t);
          return {};
        };
        auto flag = [&](bool& into) -> std::expected<void, DocError> {
          auto b = boolean(v);
          if (!b) return std::unexpected(b.error());
          into = *b;
          return {};
        };
        auto size = [&](std::string& into) -> std::expected<void, DocError> {
          auto f = fontSize(v);
          if (!f) return std::unexpected(f.error());
          into = *f;
          return {};
        };
        std::expected<void, DocError> done;
        // These text fields are trimmed; a title here replaces both the ZNX title and the layout
        // file's.
        if (key == "title" || key == "author" || key == "subject" || key == "keywords" || key == "creator" || key == "label") {
          std::string* into = key == "title" ? &s.title : key == "author" ? &s.author : key == "subject" ? &s.subject
                            : key == "keywords" ? &s.keywords : key == "creator" ? &s.creator : &s.label;
          done = put(*into);
        } else if (key == "header" || key == "footer") {
          auto band = bandOf(v);
          if (!band) return std::unexpected(band.error());
          (key == "header" ? header : footer) = *band;
        } else if (key == "lang") {
          std::string lang;
          done = put(lang);
          static const std::regex re(R"(^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$)");
          // Two or three letters with optional subtags: de and en-GB pass, en_GB does not.
          if (done && !std::regex_match(lang, re)) return bad(v, fmt::format("ungültige Sprache „{}“ (erwartet z. B. de oder en-GB)", lang));
          s.lang = lang;
        } else if (key == "signatures") {
          auto list = signers(v);
          if (!list) return std::unexpected(list.error());
          s.signatures = *list;
        } else if (key == "signature") {
          if (v.node.kind != yaml::NodeKind::mapping) return bad(v, "„signature“ erwartet die Felder einer Signatur");
          for (size_t j = 0; j + 1 < v.node.children.size(); j += 2) {
            const auto& value = doc.resolve(v.node.children[j + 1]);
            s.signature[doc.resolve(v.node.children[j]).text] = value.kind == yaml::NodeKind::scalar && !value.isNull() ? value.text : "";
          }
        } else if (key == "date") {
          done = put(s.date);
          // today and heute, in any case, become the date given by the caller.
          if (lower(s.date) == "today" || lower(s.date) == "heute") s.date = std::string(today);
        } else if (key == "watermark") {
          std::string mark;
          done = put(mark);
          // The watermark chosen at print time (layout file) wins.
          if (layoutWatermark.empty()) s.watermark = mark;
        } else if (key == "timezone") {
          done = put(s.timezone);
          static const std::regex re(R"(^[A-Za-z][A-Za-z0-9_+\-]*(/[A-Za-z0-9_+\-]+)*$)");
          // A letter, then letters, digits, _, + or -, with optional /-separated parts:
          // Europe/Berlin and UTC pass.
          if (done && !std::regex_match(s.timezone, re)) return bad(v, fmt::format("ungültige Zeitzone „{}“ (erwartet z. B. Europe/Berlin)", s.timezone));
        } else if (key == "font") {
          auto f = fontFamily(v, "sans-serif");
          if (!f) return std::unexpected(f.error());
          s.font = *f;
        } else if (key == "mono-font") {
          auto f = fontFamily(v, "monospace");
          if (!f) return std::unexpected(f.error());
          s.monoFont = *f;
        } else if (key == "font-size") {
          done = size(s.fontSize);
        } else if (key == "code-font-size") {
          done = size(s.codeFontSize);
        } else if (key == "table-font-size") {
          done = size(s.tableFontSize);
        } else if (key == "header-font-size") {
          done = size(s.headerFontSize);
        } else if (key == "heading-sizes") {
          // A list fills the sizes from h1 on and stops after six. A mapping sets the named levels
          // in six slots and leaves the rest empty, and pageCss skips empty ones. Faults of single
          // sizes are reported at the line of heading-sizes.
          s.headingSizes.clear();
          std::vector<const yaml::Node*> items;
          if (v.node.kind == yaml::NodeKind::sequence) {
            for (auto id : v.node.children) items.push_back(&doc.resolve(id));
          } else if (v.node.kind == yaml::NodeKind::mapping) {
            s.headingSizes.assign(6, "");
            for (size_t j = 0; j + 1 < v.node.children.size(); j += 2) {
              const auto name = lower(doc.resolve(v.node.children[j]).text);
              if (name.size() != 2 || name[0] != 'h' || name[1] < '1' || name[1] > '6')
                return bad(v, fmt::format("„heading-sizes“ kennt h1 bis h6, nicht „{}“", name));
              auto f = fontSize(Value{doc, doc.resolve(v.node.children[j + 1]), key, v.line});
              if (!f) return std::unexpected(f.error());
              s.headingSizes[name[1] - '1'] = *f;
            }
          } else {
            return bad(v, "„heading-sizes“ erwartet eine Liste von Größen (h1 zuerst)");
          }
          for (const auto* item : items) {
            // List items past the sixth are dropped unchecked.
            if (s.headingSizes.size() == 6) break;
            auto f = fontSize(Value{doc, *item, key, v.line});
            if (!f) return std::unexpected(f.error());
            s.headingSizes.push_back(*f);
          }
        } else if (key == "page-size") {
          done = pageSize(v, s);
        } else if (key == "landscape") {
          bool landscape = false;
          done = flag(landscape);
          // Only ever turns landscape on. The swap waits until all keys are read, so it does not
          // matter whether page-size comes before or after this key.
          if (done && landscape) s.landscape = true;
        } else if (key == "toc") {
          done = flag(s.toc);
        } else if (key == "bookmarks") {
          done = flag(s.bookmarks);
        } else if (key == "margin") {
          done = margin(v, s);
        } else if (key == "accent") {
          auto c = color(v);
          if (!c) return std::unexpected(c.error());
          s.accent = *c;
        } else if (key == "code-theme") {
          auto c = choice(v, {{"light", "light"}, {"github", "light"}, {"dark", "dark"}, {"github-dark", "dark"}, {"none", "none"}});
          if (!c) return std::unexpected(c.error());
          s.codeTheme = *c;
        } else if (key == "table-style") {
          auto c = choice(v, {{"grid", "grid"}, {"striped", "striped"}, {"plain", "plain"}});
          if (!c) return std::unexpected(c.error());
          s.tableStyle = *c;
        } else if (key == "task-style") {
          auto c = choice(v, {{"box", "box"}, {"boxes", "box"}, {"checkbox", "box"}, {"text", "text"}});
          if (!c) return std::unexpected(c.error());
          s.taskStyle = *c;
        } else if (key == "table-header-repeat") {
          done = flag(s.tableHeaderRepeat);
        } else if (key == "line-numbers") {
          done = flag(s.lineNumbers);
        } else if (key == "no-header") {
          done = flag(s.noHeader);
        } else if (key == "page-break-before") {
          auto levels = headingLevels(v);
          if (!levels) return std::unexpected(levels.error());
          s.pageBreakBefore = *levels;
        } else if (key == "no-external") {
          done = flag(s.noExternal);
        } else if (key == "meta") {
          // The record of a filled form: data for the monitoring system, not print.
        } else if (auto u = std::ranges::find(kUnsupported, key, &std::pair<std::string_view, std::string_view>::first);
                   u != kUnsupported.end()) {
          // Known but unsupported keys add a warning with their reason and do not stop the print.
          s.warnings.push_back(fmt::format("Zeile {}: „{}“ bleibt unbeachtet: {}", v.line, key, u->second));
        } else if (std::ranges::find(kIdentityKeys, key) == kIdentityKeys.end()) {
          // Identity keys of the ZNX header pass without a warning; every other unknown key adds
          // one.
          s.warnings.push_back(fmt::format("Zeile {}: unbekannter Schlüssel „{}“ bleibt unbeachtet", v.line, key));
        }
        if (!done) return std::unexpected(done.error());
      }
    }
  }
  // After the swap, A4's 210 × 297 prints as 297 × 210.
  if (s.landscape) std::swap(s.pageWidth, s.pageHeight);
  // The text area must be at least 30mm each way: A5, 148mm wide, with 60mm on the left and right
  // leaves 28mm and is refused.
  if (s.pageWidth - s.margin[1] - s.margin[3] < 30 || s.pageHeight - s.margin[0] - s.margin[2] < 30) {
    // Reported at the margin's line when there is one; the geometry is the document's.
    int64_t line = 0;
    if (block.found) {
      static const std::regex re(R"(^(margin|page-size|landscape)\s*:)");
      int64_t n = block.yamlLine;
      // Walks the block line by line, with n counting doc.md lines. The last line that starts with
      // one of the three keys gives the fault's line; without one, the line is 0.
      for (size_t at = 0; at <= block.yaml.size(); ++n) {
        const auto end = std::min(block.yaml.find('\n', at), block.yaml.size());
        if (std::regex_search(std::string(block.yaml.substr(at, end - at)), re)) line = n;
        at = end + 1;
      }
    }
    return std::unexpected(DocError{line, "Die Seitenränder lassen keinen Platz für Text"});
  }

  // The running header: the document's own, else the layout file's, else
  // reference number, title and version of a ZNX document.
  auto withTitle = [&](const std::string& left, const std::string& center) {
    // With no centre text the title goes there, unless the left side already shows it.
    return !center.empty() ? center : left == s.title ? std::string() : s.title;
  };
  BandText top;
  if (header) {
    top = *header;
  } else if (layoutHeader) {
    top = *layoutHeader;
    top.center = withTitle(top.left, top.center);
  } else {
    top.left = s.docId;
    top.center = s.title;
    // Default header: reference number on the left, title in the centre, and the version on the
    // right when there is one.
    if (!s.version.empty()) top.right = "Version " + s.version;
  }
  BandText bottom;
  if (footer) {
    bottom = *footer;
  } else {
    // Default footer: the date on the left only when one is set, page of pages in the centre, and
    // the label on the right.
    if (!s.date.empty()) bottom.left = "Stand: {date}";
    bottom.center = "Seite {page} von {pages}";
    bottom.right = s.label;
  }
  // A band turned off leaves that part of the settings untouched; placeholders are resolved here,
  // once every key is known.
  if (!top.off) s.header = {bandContent(top.left, s), bandContent(top.center, s), bandContent(top.right, s)};
  if (!bottom.off) s.footer = {bandContent(bottom.left, s), bandContent(bottom.center, s), bandContent(bottom.right, s)};
  return s;
}

// Page size and margins follow @page's top, right, bottom, left order, matching margin[0] to
// margin[3]. Running bands use the header font size or 8.5pt, and the body font or a system font
// list.
std::string pageCss(const Settings& s) {
  std::string css;
  const std::string bandSize = s.headerFontSize.empty() ? "8.5pt" : s.headerFontSize;
  const std::string bandFont = s.font.empty() ? "system-ui, 'Noto Sans', 'DejaVu Sans', sans-serif" : s.font;
  css += fmt::format("@page {{\n  size: {:.2f}mm {:.2f}mm;\n  margin: {:.2f}mm {:.2f}mm {:.2f}mm {:.2f}mm;\n", s.pageWidth,
                     s.pageHeight, s.margin[0], s.margin[1], s.margin[2], s.margin[3]);
  auto box = [&](std::string_view name, const std::string& content, std::string_view align, std::string_view place,
                 std::string_view extra) {
    // Empty content leaves the margin box out entirely.
    if (content.empty()) return;
    css += fmt::format("  @{} {{ content: {}; text-align: {}; vertical-align: {}; font-family: {}; font-size: {}; color: #374151; {} }}\n",
                       name, content, align, place, bandFont, bandSize, extra);
  };
  // no-header suppresses the footer boxes as well.
  if (!s.noHeader) {
    std::string logo;
    if (!s.logo.empty())
      logo = fmt::format("background: url({}) left center / auto 70% no-repeat; padding-left: 16mm;", cssString(s.logo));
    Band top = s.header;
    // With a logo but no left text, an empty CSS string keeps the top-left box, which carries the
    // logo as its background.
    if (!logo.empty() && top.left.empty()) top.left = "\"\"";
    box("top-left", top.left, "left", "bottom", logo + " padding-bottom: 4mm;");
    box("top-center", top.center, "center", "bottom", "padding-bottom: 4mm; font-weight: 600;");
    box("top-right", top.right, "right", "bottom", "padding-bottom: 4mm;");
    box("bottom-left", s.footer.left, "left", "top", "padding-top: 4mm;");
    box("bottom-center", s.footer.center, "center", "top", "padding-top: 4mm;");
    box("bottom-right", s.footer.right, "right", "top", "padding-top: 4mm;");
  }
  css += "}\n";
  // The same text width as job.cpp's pageWidth: 170mm gives about 642.5px.
  const double widthPx = (s.pageWidth - s.margin[1] - s.margin[3]) * 96 / 25.4;
  css += fmt::format(".znx-md.znx-print {{ width: {:.1f}px; box-sizing: border-box;", widthPx);
  if (!s.font.empty()) css += fmt::format(" --znx-md-font: {};", s.font);
  if (!s.monoFont.empty()) css += fmt::format(" --znx-md-font-mono: {};", s.monoFont);
  if (!s.fontSize.empty()) css += fmt::format(" --znxdoc-font-size: {};", s.fontSize);
  if (!s.codeFontSize.empty()) css += fmt::format(" --znxdoc-code-size: {};", s.codeFontSize);
  if (!s.tableFontSize.empty()) css += fmt::format(" --znxdoc-table-size: {};", s.tableFontSize);
  if (!s.accent.empty()) css += fmt::format(" --znx-md-accent: {};", s.accent);
  css += " }\n";
  for (size_t i = 0; i < s.headingSizes.size(); ++i)
    if (!s.headingSizes[i].empty()) css += fmt::format(".znx-print h{} {{ font-size: {}; }}\n", i + 1, s.headingSizes[i]);
  // A page break comes before each chosen level, except for a heading that opens the content.
  for (int level : s.pageBreakBefore)
    css += fmt::format(".znx-print h{0} {{ break-before: page; }}\n.znx-print > h{0}:first-child {{ break-before: auto; }}\n", level);
  // An accent also colours h1 and h2.
  if (!s.accent.empty()) css += ".znx-print :is(h1, h2) { color: var(--znx-md-accent); }\n";
  return css;
}

}  // namespace tarnwick::znxdoc
