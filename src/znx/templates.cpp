/*
 * Loads form templates, each a JSON description plus a Markdown body, from a built-in embedded set
 * and from folders on disk. It also checks them and turns them into records that can be written as
 * JSON. Each file goes through a Source, then the strict Decoder, then validateSchema and
 * templateWarnings, and ends as a TemplateInfo whose fields become TemplateInput records with
 * resolved options and defaults. LoadTemplatesFrom merges sources by id, so later folders replace
 * earlier entries. WithDocuments later fills docref choices from a document list. SeedTemplates
 * copies the built-in files into a folder, keeping a record of names already offered so each is
 * written at most once.
 */
#include "znx/templates.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/embedded.h"
#include "platform/fs.h"
#include "znx/regex.h"
#include "znx/text.h"
#include "znx/variables.h"
#include "znx/vocabulary.h"

namespace tarnwick::znx {
namespace {

namespace stdfs = std::filesystem;

// Field types validation accepts; "hour" also passes because normalType maps it to "time" before
// the lookup.
constexpr std::string_view kTypes[] = {"text",   "multiline",   "number", "date",  "time",
                                       "select", "multiselect", "refno",  "docref"};
// Field ids a znx template may send to the front matter with "target": "frontmatter".
constexpr std::string_view kFrontMatterKeys[] = {"doc_id",      "version",     "title",
                                                 "description", "event_kinds", "meta"};
// Note file that SeedTemplates handles apart from the template files.
constexpr std::string_view kNote = "LIESMICH.md";

// Shared list a select field gets by giving the string "event_kinds" as its "options"; the
// function-local static is built on first use.
const std::vector<std::string>& eventKinds() {
  static const std::vector<std::string> kinds = {"OUT_OF_RANGE",    "DEVIATION",     "NO_DATA",
                                                 "CALIBRATION_DUE", "CERT_EXPIRING", "LOW_BATTERY"};
  return kinds;
}

// Puts the separator only between items, and an empty input gives an empty string.
std::string joined(const auto& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

// ---- decoding a description ----

struct Decoder {
  // Message of the first failure; every check that fails sets it and returns false, and the
  // callers stop there.
  std::string error;

  // A JSON null leaves out unchanged and succeeds, so null behaves like a missing key; number and
  // boolean follow the same rule.
  bool text(const Json& j, std::string_view key, std::string& out) {
    if (j.is_null()) return true;
    if (!j.is_string()) {
      error = formatMessage("%q ist kein Text", {key});
      return false;
    }
    out = j.get<std::string>();
    return true;
  }
  bool boolean(const Json& j, std::string_view key, bool& out) {
    if (j.is_null()) return true;
    if (!j.is_boolean()) {
      error = formatMessage("%q ist nicht true oder false", {key});
      return false;
    }
    out = j.get<bool>();
    return true;
  }
  bool number(const Json& j, std::string_view key, std::optional<double>& out) {
    if (j.is_null()) return true;
    if (!j.is_number()) {
      error = formatMessage("%q ist keine Zahl", {key});
      return false;
    }
    out = j.get<double>();
    return true;
  }
  bool unknown(std::string_view key) {
    error = formatMessage("unbekannter Schlüssel %q", {key});
    return false;
  }

  // Every key must be known and the first unknown key or wrong type ends decoding. "default" is
  // stored as any JSON value without a check.
  bool field(const Json& j, TemplateField& f) {
    if (!j.is_object()) {
      error = "ein Feld ist kein Objekt";
      return false;
    }
    for (const auto& [k, v] : j.items()) {
      bool ok = true;
      if (k == "id") ok = text(v, k, f.id);
      else if (k == "label") ok = text(v, k, f.label);
      else if (k == "type") ok = text(v, k, f.type);
      else if (k == "required") ok = boolean(v, k, f.required);
      else if (k == "default") f.defaultValue = v;
      else if (k == "help") ok = text(v, k, f.help);
      else if (k == "placeholder") ok = text(v, k, f.placeholder);
      else if (k == "options") {
        // "options" is either an inline list or the name of a shared list, which optionList
        // resolves later.
        if (!v.is_null() && !v.is_array() && !v.is_string()) {
          error = "\"options\" ist weder Liste noch Text";
          ok = false;
        } else {
          f.options = v;
        }
      } else if (k == "prefix") ok = text(v, k, f.prefix);
      else if (k == "area") ok = text(v, k, f.area);
      else if (k == "min") ok = number(v, k, f.min);
      else if (k == "max") ok = number(v, k, f.max);
      else if (k == "step") ok = number(v, k, f.step);
      else if (k == "format") ok = text(v, k, f.format);
      else if (k == "multiple") ok = boolean(v, k, f.multiple);
      else if (k == "target") ok = text(v, k, f.target);
      else ok = unknown(k);
      if (!ok) return false;
    }
    return true;
  }

  // A failing field aborts the whole schema and leaves s partly filled, so callers use s only when
  // this returns true.
  bool schema(const Json& j, TemplateSchema& s) {
    if (!j.is_object()) {
      error = "die Datei enthält kein JSON-Objekt";
      return false;
    }
    for (const auto& [k, v] : j.items()) {
      bool ok = true;
      if (k == "$schema") ok = text(v, k, s.schema);
      else if (k == "name") ok = text(v, k, s.name);
      else if (k == "description") ok = text(v, k, s.description);
      else if (k == "body") ok = text(v, k, s.body);
      else if (k == "file") ok = text(v, k, s.file);
      else if (k == "category") ok = text(v, k, s.category);
      else if (k == "fields") {
        // A null "fields" counts as no fields; continue skips the ok check, which is still true
        // here.
        if (v.is_null()) continue;
        if (!v.is_array()) {
          error = "\"fields\" ist keine Liste";
          return false;
        }
        for (const Json& item : v) {
          TemplateField f;
          if (!field(item, f)) return false;
          s.fields.push_back(std::move(f));
        }
      } else {
        ok = unknown(k);
      }
      if (!ok) return false;
    }
    return true;
  }
};

// ---- numbers ----

// Shortest round-trip digits of |v| and the decimal exponent of the first.
void shortestDigits(double v, std::string& digits, int& exp10) {
  char buf[64];
  // Without a precision, scientific to_chars gives the shortest digits that round-trip, e.g.
  // 1234.5 → "1.2345e+03" → digits "12345", exp10 3.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  digits.clear();
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  exp10 = 0;
  std::string_view ex = s.substr(e + 1);
  // from_chars does not accept a leading '+', so it is removed before the exponent is parsed.
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
}

// ---- loading ----

bool typeKnown(std::string_view type) {
  // Exact, case-sensitive match against kTypes.
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Messages show the type as written, while TemplateInput stores the normalized one.
std::string normalType(std::string_view type) { return type == "hour" ? "time" : std::string(type); }

bool isFrontMatterKey(std::string_view id) {
  return std::find(std::begin(kFrontMatterKeys), std::end(kFrontMatterKeys), id) !=
         std::end(kFrontMatterKeys);
}

const RE2& idPattern() {
  // Ids start with a lowercase letter, followed only by lowercase letters, digits or '_'.
  static const RE2 re("^[a-z][a-z0-9_]*$", regexOptions(true));
  return re;
}

const RE2& placeholderPattern() {
  // Matches "{{ name }}" or "{{ name | filter }}" with optional spaces; group 1 is the name and
  // group 2 the optional filter, e.g. "{{ title|yaml }}" gives "title" and "yaml".
  static const RE2 re(R"(\{\{\s*([a-zA-Z0-9_]+)\s*(?:\|\s*([a-z]+)\s*)?\}\})", regexOptions(true));
  return re;
}

// An explicit category always wins, even an invalid one, which validateSchema reports. Otherwise a
// refno field or a field with id doc_id or event_kinds makes the template "znx".
std::string derivedCategory(const TemplateSchema& s) {
  if (!s.category.empty()) return s.category;
  for (const auto& f : s.fields)
    if (f.type == "refno" || f.id == "doc_id" || f.id == "event_kinds") return "znx";
  return "general";
}

// Collects every problem as a German message for the user instead of stopping at the first. An
// empty result means the template is usable.
std::vector<std::string> validateSchema(const TemplateSchema& s, std::string_view bodyText) {
  std::vector<std::string> problems;
  if (trimSpace(s.name).empty()) problems.push_back("„name“ fehlt");
  if (s.body.empty()) problems.push_back("„body“ fehlt (Markdown-Datei mit dem Dokumenttext)");
  std::set<std::string> ids;
  int n = 0;
  for (const auto& f : s.fields) {
    ++n;
    // Fields are numbered from 1 in messages so users can find one whose id is empty or wrong.
    std::string p = formatMessage("Feld %d (%s)", {n, f.id});
    if (!RE2::FullMatch(f.id, idPattern()))
      problems.push_back(p + ": „id“ nur Kleinbuchstaben, Ziffern und _ , beginnend mit einem Buchstaben");
    if (!ids.insert(f.id).second) problems.push_back(p + ": „id“ kommt zweimal vor");
    // Checks run on the normalized type, so "hour" is treated as "time" throughout.
    const std::string type = normalType(f.type);
    if (!typeKnown(type))
      problems.push_back(formatMessage("%s: unbekannter Typ %q; bekannt: %s",
                                       {p, f.type, joined(kTypes, ", ")}));
    if (trimSpace(f.label).empty()) problems.push_back(p + ": „label“ fehlt");
    // Options are resolved first, so a string other than "event_kinds", or an empty list, is
    // reported as missing.
    if ((type == "select" || type == "multiselect") && optionList(f.options).empty())
      problems.push_back(p +
                         ": „options“ fehlt (Liste oder Name einer gemeinsamen Liste wie "
                         "„event_kinds“)");
    if (type == "refno" && trimSpace(f.prefix).empty())
      problems.push_back(p + ": „prefix“ fehlt (z. B. „FB“)");
    // An empty format is allowed; otherwise only these two spellings are accepted.
    if (type == "date" && !f.format.empty() && f.format != "TT.MM.JJJJ" && f.format != "JJJJ-MM-TT")
      problems.push_back(p + ": „format“ ist TT.MM.JJJJ oder JJJJ-MM-TT");
    if (!f.target.empty() && f.target != "frontmatter")
      problems.push_back(p + ": „target“ ist „frontmatter“ oder fehlt");
  }
  if (!s.category.empty() && s.category != "znx" && s.category != "general")
    problems.push_back("„category“ ist „znx“ oder „general“");
  const bool isZNX = derivedCategory(s) == "znx";
  if (isZNX) {
    for (const auto& f : s.fields) {
      // The znx-only checks: front-matter targets must be allowed keys, and ids for which
      // isVariable holds must target the front matter.
      if (f.target == "frontmatter" && !isFrontMatterKey(f.id))
        problems.push_back(formatMessage("Feld %s: kein erlaubter Front-Matter-Schlüssel (erlaubt: %s)",
                                         {f.id, joined(kFrontMatterKeys, ", ")}));
      if (f.target != "frontmatter" && isVariable(f.id))
        problems.push_back(formatMessage(
            "Feld %s: braucht „target“: „frontmatter“, denn {{%s}} ist eine Variable des Dokuments",
            {f.id, f.id}));
    }
  }
  // "area" must name the id of a field in the same schema; the check includes the field itself.
  for (const auto& f : s.fields) {
    if (f.area.empty()) continue;
    bool known = std::any_of(s.fields.begin(), s.fields.end(),
                             [&](const TemplateField& g) { return g.id == f.area; });
    if (!known)
      problems.push_back(formatMessage("Feld %s: „area“ verweist auf unbekanntes Feld %q", {f.id, f.area}));
  }
  // FindAndConsume moves input past each match, so the loop visits every placeholder in order.
  auto placeholders = [&](std::string_view text, bool inBody) {
    re2::StringPiece input(text.data(), text.size());
    std::string_view name, filter;
    re2::StringPiece nameP, filterP;
    while (RE2::FindAndConsume(&input, placeholderPattern(), &nameP, &filterP)) {
      name = std::string_view(nameP.data(), nameP.size());
      // An unmatched optional group gives a null data pointer, so the filter stays empty.
      filter = filterP.data() ? std::string_view(filterP.data(), filterP.size()) : std::string_view();
      // In a znx body, an unfiltered placeholder that names a document variable needs no field. In
      // the file-name pattern every placeholder needs one.
      if (inBody && isZNX && filter.empty() && isVariable(name)) continue;
      bool hasField = std::any_of(s.fields.begin(), s.fields.end(),
                                  [&](const TemplateField& g) { return g.id == name; });
      if (!hasField) problems.push_back(formatMessage("Platzhalter {{%s}} hat kein Feld", {name}));
      if (!filter.empty() && filter != "yaml" && filter != "list" && filter != "ref")
        problems.push_back(
            formatMessage("Platzhalter {{%s|%s}}: Filter ist yaml, list oder ref", {name, filter}));
    }
  };
  placeholders(bodyText, true);
  // The "file" string is a pattern for the output name, so its placeholders are checked against
  // the fields as well.
  placeholders(s.file, false);
  return problems;
}

std::vector<std::string> templateWarnings(const TemplateSchema& s, std::string_view bodyText) {
  // Only znx templates get warnings, and the result has at most one entry.
  if (derivedCategory(s) != "znx") return {};
  bool anyFrontMatter = std::any_of(s.fields.begin(), s.fields.end(),
                                    [](const TemplateField& f) { return f.target == "frontmatter"; });
  // The old format is recognised when no field targets the front matter and the body still has
  // bold "Dokumenten-ID" or "Version" header labels.
  if (!anyFrontMatter && (bodyText.find("**Dokumenten-ID:**") != std::string_view::npos ||
                          bodyText.find("**Version:**") != std::string_view::npos))
    return {"altes Vorlagenformat: Kennung und Version stehen als Kopfzeile im Text; besser Felder "
            "mit „target“: „frontmatter“ (doc_id, version, title) und im Text {{doc_id}}, "
            "{{version}}, {{title}}"};
  return {};
}

// Where the template files come from: a folder on disk or the built-in set.
struct Source {
  virtual ~Source() = default;
  // A nullopt from names() makes loadFromSource return an empty list for this source.
  virtual std::optional<std::vector<std::string>> names() const = 0;  // nullopt: not listable
  virtual Result<std::string> read(const std::string& name) const = 0;
};

struct FolderSource : Source {
  std::string folder;
  // Lists the top level only and skips subdirectories; an entry whose kind cannot be read is kept.
  // An iteration error ends the listing with the names found so far, which are sorted to give a
  // fixed load order.
  std::optional<std::vector<std::string>> names() const override {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> out;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code kindEc;
      if (it->is_directory(kindEc)) continue;
      out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Result<std::string> read(const std::string& name) const override {
    // The name may hold a relative subpath, such as a body file in a subfolder.
    return fs::readFile(folder + "/" + name);
  }
};

struct BuiltinSource : Source {
  // Only top-level embedded paths are listed as candidates, but read can still return nested ones,
  // such as body files.
  std::optional<std::vector<std::string>> names() const override {
    std::vector<std::string> out;
    for (const auto& f : embedded::templates())
      if (f.path.find('/') == std::string_view::npos) out.emplace_back(f.path);
    std::sort(out.begin(), out.end());
    return out;
  }
  Result<std::string> read(const std::string& name) const override {
    if (auto data = embedded::find(embedded::templates(), name)) return std::string(*data);
    return fail("open " + name + ": no such file or directory");
  }
};

// Produces one TemplateInfo for every candidate file, broken ones included, so a user sees the
// problems of a template instead of losing it.
std::vector<TemplateInfo> loadFromSource(const Source& src, const std::string& source) {
  std::vector<TemplateInfo> out;
  auto names = src.names();
  if (!names) return out;
  for (const std::string& name : *names) {
    // ".schema.json" files and hidden files are not templates.
    if (!name.ends_with(".json") || name.ends_with(".schema.json") || name.starts_with('.')) continue;
    TemplateInfo t;
    // Strips the five characters of ".json", e.g. "report.json" → id "report".
    t.id = name.substr(0, name.size() - 5);
    t.source = source;
    auto bytes = src.read(name);
    std::optional<TemplateSchema> schema;
    std::string why;
    if (!bytes) {
      why = bytes.error().message;
    } else {
      // Parses without exceptions; invalid input gives a discarded value.
      Json j = Json::parse(*bytes, nullptr, false);
      if (j.is_discarded()) {
        why = "kein gültiges JSON";
      } else {
        Decoder d;
        TemplateSchema s;
        if (d.schema(j, s)) schema = std::move(s);
        else why = d.error;
      }
    }
    // An unreadable or invalid file keeps its id as name, gets a single problem and has no fields
    // or schema.
    if (!schema) {
      t.name = t.id;
      t.problems.push_back(formatMessage("%s: kein gültiges Vorlagen-Schema: %s", {name, why}));
      out.push_back(std::move(t));
      continue;
    }
    const TemplateSchema& s = *schema;
    t.name = s.name.empty() ? t.id : s.name;
    t.description = s.description;
    if (!s.body.empty()) {
      std::string bodyName = s.body;
      // Backslashes become '/', so Windows-style relative paths resolve; the body is read from the
      // same source.
      std::replace(bodyName.begin(), bodyName.end(), '\\', '/');
      auto body = src.read(bodyName);
      // A missing body is only a problem, and validation goes on with empty body text.
      if (!body) t.problems.push_back(formatMessage("Text %q nicht gefunden", {s.body}));
      else t.bodyText = std::move(*body);
    }
    t.category = derivedCategory(s);
    // Validation problems come after any body-loading problem.
    for (auto& p : validateSchema(s, t.bodyText)) t.problems.push_back(std::move(p));
    t.warnings = templateWarnings(s, t.bodyText);
    // Each field keeps its raw options and default, plus the normalized type, the resolved option
    // list and the default as text.
    for (const TemplateField& f : s.fields) {
      TemplateInput in;
      in.field = f;
      in.field.type = normalType(f.type);
      in.optionList = optionList(f.options);
      in.defaultValue = defaultString(f.defaultValue);
      t.fields.push_back(std::move(in));
    }
    // The schema is kept even when problems were found.
    t.schema = std::move(schema);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

// ---- plain forms of JSON values ----

std::string shortestDecimal(double v) {
  // Without a precision, fixed to_chars prints the shortest round-trip value without an exponent,
  // e.g. 0.1 → "0.1", 1e20 → "100000000000000000000"; 512 bytes holds the longest fixed form of a
  // double.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, static_cast<size_t>(r.ptr - buf));
}

std::string plainTextOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) {
    double v = value.get<double>();
    // Zero, NaN and infinities skip the digit analysis and take the fixed or special form.
    if (v == 0 || std::isnan(v) || std::isinf(v)) return shortestDecimal(v);
    std::string digits;
    int exp10 = 0;
    shortestDigits(v, digits, exp10);
    // Exponents from -4 to 5 print in fixed form. Beyond that, 1234567 gives digits "1234567" and
    // exp10 6, so "1.234567e+06", and 1e-5 gives "1e-05"; the exponent has at least two digits.
    if (exp10 >= -4 && exp10 < 6) return shortestDecimal(v);
    std::string out = v < 0 ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp10 < 0 ? "e-" : "e+";
    std::string e = std::to_string(std::abs(exp10));
    if (e.size() < 2) e.insert(0, "0");
    return out + e;
  }
  if (value.is_null()) return "";
  // Arrays and objects come back as their JSON text.
  return value.dump();
}

// Array items become plain text, and the string "event_kinds" gives the shared list. Any other
// value gives an empty list.
std::vector<std::string> optionList(const Json& options) {
  std::vector<std::string> out;
  if (options.is_array()) {
    for (const Json& o : options) out.push_back(plainTextOf(o));
  } else if (options.is_string() && options.get<std::string>() == "event_kinds") {
    out = eventKinds();
  }
  return out;
}

// Unlike plainTextOf, numbers always print in fixed form. Arrays are joined with ',' and no
// spaces, e.g. [1, "b"] → "1,b".
std::string defaultString(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_number()) return shortestDecimal(value.get<double>());
  if (value.is_array()) {
    std::vector<std::string> parts;
    for (const Json& v : value) parts.push_back(plainTextOf(v));
    return joined(parts, ",");
  }
  return plainTextOf(value);
}

// Decodes with the same strict Decoder as the loader but does not validate.
Result<TemplateSchema> decodeTemplateSchema(std::string_view json) {
  Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded()) return fail("kein gültiges JSON");
  Decoder d;
  TemplateSchema s;
  if (!d.schema(j, s)) return fail(d.error);
  return s;
}

// ---- records ----

Json TemplateInput::toJson() const {
  // id, label and type are always written. Other keys appear only when set, and required and
  // multiple only when true, so the output keeps the input format plus the resolved optionList,
  // optionLabels and defaultValue.
  const TemplateField& f = field;
  Json j = {{"id", f.id}, {"label", f.label}, {"type", f.type}};
  if (f.required) j["required"] = true;
  if (!f.defaultValue.is_null()) j["default"] = f.defaultValue;
  if (!f.help.empty()) j["help"] = f.help;
  if (!f.placeholder.empty()) j["placeholder"] = f.placeholder;
  if (!f.options.is_null()) j["options"] = f.options;
  if (!f.prefix.empty()) j["prefix"] = f.prefix;
  if (!f.area.empty()) j["area"] = f.area;
  if (f.min) j["min"] = *f.min;
  if (f.max) j["max"] = *f.max;
  if (f.step) j["step"] = *f.step;
  if (!f.format.empty()) j["format"] = f.format;
  if (f.multiple) j["multiple"] = true;
  if (!f.target.empty()) j["target"] = f.target;
  j["optionList"] = optionList.empty() ? Json::array() : Json(optionList);
  j["optionLabels"] = optionLabels.empty() ? Json::array() : Json(optionLabels);
  j["defaultValue"] = defaultValue;
  return j;
}

Json DocumentRef::toJson() const { return {{"refNo", refNo}, {"title", title}}; }

// Writes fields through TemplateInput::toJson; titles and the decoded schema are not included.
Json TemplateInfo::toJson() const {
  Json fs = Json::array();
  for (const auto& f : fields) fs.push_back(f.toJson());
  return {{"id", id},
          {"name", name},
          {"description", description},
          {"source", source},
          {"category", category},
          {"fields", fs},
          {"problems", problems.empty() ? Json::array() : Json(problems)},
          {"warnings", warnings.empty() ? Json::array() : Json(warnings)}};
}

Json toJson(const std::vector<TemplateInfo>& list) {
  Json out = Json::array();
  for (const auto& t : list) out.push_back(t.toJson());
  return out;
}

Json RenderResult::toJson() const {
  Json errors = Json::object();
  // fieldErrors becomes a JSON object with the same keys, so an empty map gives {} rather than
  // null.
  for (const auto& [k, v] : fieldErrors) errors[k] = v;
  return {{"content", content},
          {"fileName", fileName},
          {"fieldErrors", errors},
          {"diagnostics", znx::toJson(diagnostics)}};
}

// Returns a copy. titles maps each non-empty refNo to its title, and a later duplicate replaces an
// earlier one. Each docref field gets its choices rebuilt from the documents, with labels "refNo ·
// title".
TemplateInfo TemplateInfo::WithDocuments(const std::vector<DocumentRef>& documents) const {
  TemplateInfo t = *this;
  t.titles.clear();
  for (const auto& d : documents)
    if (!d.refNo.empty()) t.titles[d.refNo] = d.title;
  for (TemplateInput& in : t.fields) {
    if (in.field.type != "docref") continue;
    in.optionList.clear();
    in.optionLabels.clear();
    for (const auto& d : documents) {
      if (d.refNo.empty()) continue;
      if (!in.field.prefix.empty()) {
        // The part before the first '-' is compared without case, e.g. prefix "fb" matches
        // "FB-0012". A refNo without '-' is compared whole.
        std::string_view head = std::string_view(d.refNo).substr(0, d.refNo.find('-'));
        if (toUpper(head) != toUpper(in.field.prefix)) continue;
      }
      in.optionList.push_back(d.refNo);
      in.optionLabels.emplace_back(trimSpace(d.refNo + " · " + d.title));
    }
  }
  return t;
}

// ---- loading ----

std::vector<TemplateInfo> loadFrom(const std::string& folder, const std::string& source) {
  // LoadTemplatesFrom passes the folder path as the source label too.
  FolderSource src;
  src.folder = folder;
  return loadFromSource(src, source);
}

// Built-in templates load first, then each folder in order; a later template with the same id
// replaces the earlier one. The result puts znx templates first, then sorts by name, and
// stable_sort keeps id order for equal names.
std::vector<TemplateInfo> LoadTemplatesFrom(bool includeBuiltin, const std::vector<std::string>& folders) {
  std::map<std::string, TemplateInfo> byId;
  if (includeBuiltin)
    for (auto& t : loadFromSource(BuiltinSource{}, "builtin")) byId[t.id] = std::move(t);
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (auto& t : loadFrom(folder, folder)) byId[t.id] = std::move(t);
  }
  std::vector<TemplateInfo> out;
  out.reserve(byId.size());
  for (auto& [id, t] : byId) out.push_back(std::move(t));
  std::stable_sort(out.begin(), out.end(), [](const TemplateInfo& a, const TemplateInfo& b) {
    const bool az = a.category == "znx", bz = b.category == "znx";
    if (az != bz) return az;
    return a.name < b.name;
  });
  return out;
}

// ---- seeding ----

SeedResult SeedTemplates(const std::string& folder) {
  // Copies each top-level built-in .json and .md file into the folder unless it is already in the
  // record or already exists. Existing files are never overwritten, and a recorded file that a
  // user deleted is not written again.
  SeedResult result;
  if (auto st = fs::makeDirs(folder); !st) {
    result.failure = st.error();
    return result;
  }
  const std::string recordPath = folder + "/" + std::string(kSeedRecordFile);
  std::set<std::string> seeded;
  // A missing or malformed record, anything but an array of strings, counts as empty.
  if (auto bytes = fs::readFile(recordPath)) {
    Json j = Json::parse(*bytes, nullptr, false);
    if (j.is_array() && std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_string(); }))
      for (const Json& e : j) seeded.insert(e.get<std::string>());
  }
  std::vector<std::string> names;
  for (const auto& f : embedded::templates()) {
    std::string_view n = f.path;
    if (n.find('/') != std::string_view::npos || n == kNote) continue;
    if (n.ends_with(".json") || n.ends_with(".md")) names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (seeded.contains(name)) continue;
    // The name is recorded even when the file already exists, so removing that file later is
    // respected.
    seeded.insert(name);
    const std::string target = folder + "/" + name;
    if (!fs::missing(target)) continue;
    auto data = embedded::find(embedded::templates(), name);
    if (!data) {
      // A failure returns at once, without writing the record.
      result.failure = Error{"open " + name + ": no such file or directory"};
      return result;
    }
    if (auto st = fs::writeFile(target, *data); !st) {
      result.failure = st.error();
      return result;
    }
    result.written.push_back(name);
  }
  const std::string note(kNote);
  // The note is written only if it is absent and not yet recorded; a failed write is ignored.
  if (fs::missing(folder + "/" + note) && !seeded.contains(note)) {
    if (auto data = embedded::find(embedded::templates(), note))
      if (fs::writeFile(folder + "/" + note, *data)) result.written.push_back(note);
  }
  // The note is recorded whether or not it was written.
  seeded.insert(note);
  Json record = Json::array();
  // The set yields sorted names, so the record file is stable. A failed record write is reported,
  // while written still lists the files copied.
  for (const auto& n : seeded) record.push_back(n);
  if (auto st = fs::writeFile(recordPath, record.dump(2) + "\n"); !st) result.failure = st.error();
  return result;
}

}  // namespace tarnwick::znx
