/*
 * Turns a front matter YAML document into a tree of MetaValue and renders the HTML blocks placed
 * before a rendered body. valueOf walks the YAML nodes and scalarValue types each plain scalar as
 * null, boolean, integer, number or text; metaMapping keeps the result only when the root is a
 * mapping. plainText and formatNumber give the text form used for mapping keys, list items and
 * numbers, and formatMetaValue gives the HTML of one value. renderFrontMatter,
 * renderUnreadFrontMatter and renderZNXDocInfo assemble whole boxes from fixed markup, with text
 * taken from the document passed through escapeHTML first.
 */
#include "render/header_block.h"

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "znx/fields.h"
#include "znx/frontmatter.h"
#include "znx/kinds.h"
#include "znx/meta.h"
#include "znx/vocabulary.h"

namespace tarnwick::render {
namespace {

using znx::yaml::Document;
using znx::yaml::Node;
using znx::yaml::NodeId;
using znx::yaml::NodeKind;
using znx::yaml::ScalarStyle;

// True only for a non-empty run of ASCII digits; signs, dots and the empty string are refused, so
// "-" alone, once unsign has removed the sign, is no number.
bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Drops one leading sign only: "+-1" leaves "-1", which isDigits then refuses.
std::string_view unsign(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s;
}

// [-+]? ( .digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?
bool isFloatText(std::string_view s) {
  // Checks the shape only, not the range: "1e999" passes and strtod later makes it infinity. The
  // exponent is split off at the first e or E and must be digits after an optional sign, so "1e"
  // and "1e+" fail.
  s = unsign(s);
  size_t e = s.find_first_of("eE");
  std::string_view mant = s.substr(0, e);
  if (e != std::string_view::npos && !isDigits(unsign(s.substr(e + 1)))) return false;
  size_t dot = mant.find('.');
  if (dot == std::string_view::npos) return isDigits(mant);
  std::string_view a = mant.substr(0, dot), b = mant.substr(dot + 1);
  // ".5" is accepted with digits after the dot only; "." alone fails because both sides are empty.
  if (a.empty()) return isDigits(b);
  // "1." is accepted, "1.x" is not.
  return isDigits(a) && (b.empty() || isDigits(b));
}

// The value starts as text holding the scalar as written, so a scalar that matches none of the
// rules below stays text.
MetaValue scalarValue(const Node& n) {
  MetaValue v;
  const std::string& t = n.text;
  v.kind = MetaValue::Kind::text;
  v.text = t;
  // Quoted and block scalars, and those tagged !!str or the bare "!", are always text: a quoted
  // "true" stays the string true.
  if (n.style != ScalarStyle::plain || n.tag == "!!str" || n.tag == "!") return v;
  if (n.isNull()) {
    v.kind = MetaValue::Kind::null;
    return v;
  }
  // Booleans take only these six spellings; "yes", "on" or "tRUE" stay text.
  if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") {
    v.kind = MetaValue::Kind::boolean;
    v.flag = t[0] == 't' || t[0] == 'T';
    return v;
  }
  // digits loses the sign here and, just below, an 0x or 0o prefix: "-0x1F" gives base 16, digits
  // "1F" and the integer -31; "0o17" gives 15.
  std::string_view digits = unsign(t);
  bool negative = !t.empty() && t[0] == '-';
  int base = 10;
  if (digits.starts_with("0x")) base = 16, digits.remove_prefix(2);
  else if (digits.starts_with("0o")) base = 8, digits.remove_prefix(2);
  // A decimal candidate must be all digits, so "1.5" and "1e3" fall through to the float check;
  // hex and octal digits go to from_chars, which stops at the first character invalid for the
  // base.
  if (!digits.empty() && (base != 10 || isDigits(digits))) {
    unsigned long long u = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    // The whole digit string must be consumed. On overflow from_chars still reports the end of the
    // digits, with result_out_of_range, so an overlong value reaches the tests below.
    if (p == digits.data() + digits.size()) {
      // Kept as an integer only while the magnitude fits a long long.
      if (ec == std::errc() && u <= static_cast<unsigned long long>(LLONG_MAX)) {
        v.kind = MetaValue::Kind::integer;
        v.integer = negative ? -static_cast<long long>(u) : static_cast<long long>(u);
        return v;
      }
      // Example: "18446744073709551616" overflows and becomes the number 1.8446744073709552e19. An
      // overflowing hex or octal value does not match isFloatText either and stays text.
      if (base == 10) {  // too large for an integer: a number
        v.kind = MetaValue::Kind::number;
        v.number = std::strtod(t.c_str(), nullptr);
        return v;
      }
    }
  }
  if (isFloatText(t)) {
    v.kind = MetaValue::Kind::number;
    v.number = std::strtod(t.c_str(), nullptr);
    return v;
  }
  // Only .inf may carry a sign; .nan must be written bare, so "-.nan" stays text.
  std::string_view inf = unsign(t);
  if (inf == ".inf" || inf == ".Inf" || inf == ".INF") {
    v.kind = MetaValue::Kind::number;
    v.number = negative ? -HUGE_VAL : HUGE_VAL;
  } else if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    v.kind = MetaValue::Kind::number;
    v.number = std::nan("");
  }
  return v;
}

// Recursion follows node ids through resolve; depth counts nesting, and past 64 levels a default
// null value is returned instead of descending further.
MetaValue valueOf(const Document& doc, NodeId id, int depth) {
  const Node& n = doc.resolve(id);
  MetaValue v;
  if (depth > 64) return v;  // aliases can make a cycle
  switch (n.kind) {
    case NodeKind::scalar:
    case NodeKind::alias: return scalarValue(n);
    case NodeKind::sequence:
      v.kind = MetaValue::Kind::list;
      for (NodeId c : n.children) v.items.push_back(valueOf(doc, c, depth + 1));
      return v;
    case NodeKind::mapping:
      v.kind = MetaValue::Kind::map;
      // Children alternate key and value; a trailing key without value is skipped. Keys become
      // their plainText form, so the keys 1 and "1" land on the same entry and the later value
      // wins.
      for (size_t i = 0; i + 1 < n.children.size(); i += 2)
        v.entries[plainText(valueOf(doc, n.children[i], depth + 1))] =
            valueOf(doc, n.children[i + 1], depth + 1);
      return v;
  }
  return v;
}

// Writes one dt/dd pair. The label is escaped here, but value is inserted as HTML, so callers
// escape it first. An empty value gives a placeholder cell with the missing class instead of an
// empty dd.
void row(std::string& out, std::string_view label, std::string_view value) {
  out += "<dt>" + escapeHTML(label) + "</dt>";
  if (value.empty()) out += R"(<dd class="znx-docinfo-missing">fehlt</dd>)";
  else out += "<dd>" + std::string(value) + "</dd>";
}

}  // namespace

// Example: a<b & "c" becomes a&lt;b &amp; &#34;c&#34;. Unlike escapeInto in the highlighter and
// putEscaped in the Markdown writer, this one also escapes the apostrophe.
std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty document (no root) and a root that is a scalar or a sequence both give nullopt; for a
// mapping only its entries are moved out.
std::optional<MetaMapping> metaMapping(const Document& doc) {
  if (doc.root == znx::yaml::kNoNode) return std::nullopt;
  MetaValue root = valueOf(doc, doc.root, 0);
  if (root.kind != MetaValue::Kind::map) return std::nullopt;
  return std::move(root.entries);
}

// Example: 1234.5 prints in scientific form as 1.2345e+03, giving digits 12345 and exponent 3, so
// four digits go before the dot: 1234.5. 1e6 has exponent 6 and gives 1e+06; 0.00012 has exponent
// -4 and gives 0.00012, with three zeros after the dot.
std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // Shortest digits that read back, then placed the way %g places them.
  char buf[64];
  // Scientific format without a precision yields the shortest digits that read back, e.g. 0.1 as
  // 1e-01.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(end - buf));
  bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    // The exponent gets a sign and at least two digits, as %g writes it: 1.5e-07, 2e+21.
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t intLen = static_cast<size_t>(exp) + 1;
    // Fewer significant digits than integer places are padded with zeros: digits 12 with exponent
    // 4 give 12000.
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return out;
}

// Example: a list of 1 and x gives [1 x]; a map with b: true and a: null gives map[a:<nil>
// b:true], since std::map iterates its keys in byte order.
std::string plainText(const MetaValue& v) {
  switch (v.kind) {
    case MetaValue::Kind::null: return "<nil>";
    case MetaValue::Kind::boolean: return v.flag ? "true" : "false";
    case MetaValue::Kind::integer: return std::to_string(v.integer);
    case MetaValue::Kind::number: return formatNumber(v.number);
    case MetaValue::Kind::text: return v.text;
    case MetaValue::Kind::list: {
      std::string out = "[";
      for (size_t i = 0; i < v.items.size(); ++i) out += (i ? " " : "") + plainText(v.items[i]);
      return out + "]";
    }
    case MetaValue::Kind::map: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : v.entries) {
        out += (first ? "" : " ") + k + ":" + plainText(e);
        first = false;
      }
      return out + "]";
    }
  }
  return {};
}

// Only null, booleans, text and lists get markup of their own; integers, numbers and maps show
// their plain text, escaped. A list item appears in plain text form even when it is itself a list
// or a map.
std::string formatMetaValue(const MetaValue& v) {
  switch (v.kind) {
    case MetaValue::Kind::null: return R"(<span class="opacity-50 italic">null</span>)";
    case MetaValue::Kind::boolean:
      return v.flag ? R"(<span class="text-green-600 dark:text-green-400 font-semibold">true</span>)"
                    : R"(<span class="text-red-600 dark:text-red-400 font-semibold">false</span>)";
    case MetaValue::Kind::text: return escapeHTML(v.text);
    case MetaValue::Kind::list: {
      std::string out;
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ' ';
        out += R"(<span class="frontmatter-tag">)" + escapeHTML(plainText(v.items[i])) + "</span>";
      }
      return out;
    }
    default: return escapeHTML(plainText(v));
  }
}

namespace {

constexpr std::string_view kFrontMatterOpening =
    R"(<details class="frontmatter-container not-prose mb-6 rounded-lg border text-xs overflow-hidden" open>)"
    R"(<summary class="cursor-pointer font-semibold px-4 py-2 select-none opacity-80 hover:opacity-100 flex items-center justify-between border-b">)"
    R"(<span>Metadata &amp; Properties</span><span class="text-[10px] opacity-60 font-mono">YAML</span></summary>)"
    R"(<div class="p-3 overflow-x-auto">)";

}  // namespace

// Both the reader's message and the raw YAML are escaped; the div and details left open by
// kFrontMatterOpening are closed here.
std::string renderUnreadFrontMatter(std::string_view yaml, std::string_view message) {
  std::string out(kFrontMatterOpening);
  out += R"(<p class="frontmatter-error">Not read as YAML, shown as written: )" + escapeHTML(message) + "</p>";
  out += R"(<pre class="frontmatter-source">)" + escapeHTML(yaml) + "</pre></div></details>";
  return out;
}

// No front matter and an empty mapping both write nothing, not even the collapsible box.
std::string renderFrontMatter(const std::optional<MetaMapping>& mapping) {
  if (!mapping || mapping->empty()) return {};
  std::string out(kFrontMatterOpening);
  out += R"(<table class="frontmatter-table w-full border-collapse"><tbody>)";
  for (const auto& [key, value] : *mapping) {  // std::map: byte order of the keys
    out += R"(<tr><td class="font-medium text-slate-500 dark:text-slate-400 pr-4 py-1 align-top whitespace-nowrap w-24">)";
    out += escapeHTML(key);
    out += R"(</td><td class="text-slate-900 dark:text-slate-100 py-1">)";
    out += formatMetaValue(value);
    out += "</td></tr>";
  }
  out += "</tbody></table></div></details>";
  return out;
}

// Reads the source three ways through the znx functions (document metadata, front matter, form
// field scan) and lists the results as a definition list. The identifier, kind and version rows
// are always written, so a missing one shows the placeholder; title and description appear only
// when present.
std::string renderZNXDocInfo(std::string_view source) {
  znx::Meta meta = znx::DocumentMeta(source);
  znx::FrontMatter fm = znx::ParseFrontMatter(source);
  znx::ScanResult scan = znx::ExtractFields(source);

  std::string out =
      R"(<div class="znx-docinfo"><div class="znx-docinfo-title">ZNX-Erweiterung · so liest der Vantorix dieses Dokument</div><dl>)";
  row(out, "Kennung", escapeHTML(meta.refNo));
  std::string kind = znx::KindLabel(meta.kind);
  // A document with a reference number but no known kind gets a hint naming the accepted prefixes
  // instead of the empty placeholder.
  if (kind.empty() && !meta.refNo.empty()) kind = "unbekannt (Präfix SOP-, VA-, FB- oder INFO-)";
  row(out, "Art", escapeHTML(kind));
  row(out, "Version", escapeHTML(meta.version));
  if (!meta.title.empty()) row(out, "Titel", escapeHTML(meta.title));
  if (!fm.description.empty()) row(out, "Beschreibung", escapeHTML(fm.description));
  if (fm.eventKindsSet) {
    std::string kinds;
    for (const std::string& k : fm.eventKinds) {
      if (!kinds.empty()) kinds += ' ';
      kinds += R"(<span class="frontmatter-tag">)" + escapeHTML(k) + "</span>";
    }
    // eventKindsSet tells an explicit empty list apart from no entry: an empty list shows the
    // general-rule text, while no entry writes no row.
    row(out, "Gilt bei", kinds.empty() ? "gilt allgemein" : kinds);
  }
  // The form field row appears only when the scan found fields or errors. Example: five fields,
  // two of them named prefill fields, and one error give the count 5, then the prefill count 2,
  // then 1 marked as faulty.
  if (!scan.fields.empty() || !scan.errors.empty()) {
    size_t prefill = 0;
    for (const znx::Field& f : scan.fields)
      if (f.named && znx::IsPrefillField(f.name)) ++prefill;
    std::string value = std::to_string(scan.fields.size());
    if (prefill > 0) value += fmt::format(", davon {} aus einem Ereignis vorausgefüllt", prefill);
    if (!scan.errors.empty())
      value += fmt::format(R"(, <span class="znx-docinfo-error">{} fehlerhaft</span>)", scan.errors.size());
    row(out, "Formularfelder", value);
  }
  out += "</dl></div>";
  return out;
}

}  // namespace tarnwick::render
