/*
 * Decides whether a text is a ZNX document, runs the checks on it, and builds the `Analysis`
 * record. A `Reading` caches each parse of the text the first time it is asked for: the field
 * scan, the front matter block, the parsed front matter, the header, the merged meta and the
 * signature split. `detect`, `check` and `Analyze` all share one `Reading`. `Analyze` calls
 * `detect` first and stops there when it fails. Otherwise `check` collects every diagnostic into a
 * vector and sorts it, and `Analyze` copies meta and scan results into the document info and the
 * field and hint spans.
 */
#include "znx/analysis.h"

#include <algorithm>
#include <array>
#include <set>

#include "znx/blocks.h"
#include "znx/fields.h"
#include "znx/frontmatter.h"
#include "znx/kinds.h"
#include "znx/signature.h"
#include "znx/tables.h"
#include "znx/templates.h"
#include "znx/text.h"
#include "znx/variables.h"

namespace tarnwick::znx {
namespace {

// The one `meta.schema` value `checkMeta` accepts without a warning.
constexpr std::string_view kFormRecordSchema = "znx-form-record/v1";

// Comma-separated list for messages; {"a", "b"} gives "a, b", and an empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Works for any range whose elements have `toJson()`; an empty range still yields an empty JSON
// array.
Json arrayOf(const auto& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.toJson());
  return out;
}

// The front matter's checks on one YAML document; positions are turned into
// lines of the whole text by `firstLine`, the text line of YAML line 1.
class FrontMatterChecker {
 public:
  // Keeps references only, so the document and the report must outlive `run()`.
  FrontMatterChecker(const yaml::Document& doc, int64_t firstLine, const Report& report)
      : doc_(doc), firstLine_(firstLine), report_(report) {}

  // Returns each top-level key with its line in the whole text and reports the problems of each
  // entry through `checkEntry`.
  std::map<std::string, int64_t> run() {
    std::map<std::string, int64_t> keyLines;
    const yaml::Node& root = doc_.resolve(doc_.root);
    // An empty or null YAML document has no keys and is not an error.
    if (root.kind == yaml::NodeKind::scalar && root.isNull()) return keyLines;
    if (root.kind != yaml::NodeKind::mapping) {
      report_(firstLine_, 1, kSeverityError, "frontmatter-yaml",
              "Front Matter muss aus `schlüssel: wert`-Zeilen bestehen.");
      return keyLines;
    }
    // A mapping's children alternate key, value, key, value; `i + 1 < size` stops before a
    // trailing key that has no value.
    for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
      const yaml::Node& keyNode = doc_.node(root.children[i]);
      const std::string& key = doc_.resolve(root.children[i]).text;
      // For a repeated key, `try_emplace` keeps the line of its first occurrence, but every
      // occurrence is still checked.
      keyLines.try_emplace(key, lineOf(keyNode));
      checkEntry(key, keyNode, root.children[i + 1]);
    }
    return keyLines;
  }

 private:
  int64_t lineOf(const yaml::Node& n) const { return firstLine_ + n.line - 1; }

  // Reports at the node's position; the column is passed through as the YAML reader gives it.
  void at(const yaml::Node& n, std::string_view severity, std::string_view code,
          std::string message) {
    report_(lineOf(n), n.col, severity, code, std::move(message));
  }

  // `valueNode` is the value as written and gives the position of a finding; `value` is that node
  // after `resolve` and gives its kind and text. Only the first matching branch runs, so a
  // server-owned key is never also reported as unknown. Allowed keys that have no branch of their
  // own get no further check.
  void checkEntry(const std::string& key, const yaml::Node& keyNode, yaml::NodeId valueId) {
    const yaml::Node& valueNode = doc_.node(valueId);
    const yaml::Node& value = doc_.resolve(valueId);
    // Lower-cased only for this comparison, so `Watermark` also lands here; the other key
    // comparisons are exact.
    if (toLower(key) == "watermark") {
      at(keyNode, kSeverityError, "frontmatter-server-owned",
         "`watermark` gehört nicht ins Dokument: Das Wasserzeichen setzt der Vantorix beim "
         "Drucken nach dem Stand der Fassung, Tarnwick nach seiner Einstellung.");
    } else if (isServerOwnedKey(key)) {
      at(keyNode, kSeverityError, "frontmatter-server-owned",
         formatMessage("`%s` gehört nicht ins Dokument: Gültigkeit, Prüftermin und Status setzt "
                       "die Freigabe im Vantorix.",
                       {key}));
    } else if (!isFrontMatterKey(key)) {
      at(keyNode, kSeverityError, "frontmatter-unknown-key",
         formatMessage("Unbekannter Schlüssel `%s`; erlaubt sind %s.",
                       {key, joined(SharedLists().frontMatterKeys)}));
    } else if (key == "event_kinds") {
      checkEventKinds(valueNode, value);
    } else if (key == "meta") {
      checkMeta(valueNode, value);
    } else if (key == "doc_id" || key == "version" || key == "title") {
      if (value.kind != yaml::NodeKind::scalar)
        at(valueNode, kSeverityError, "frontmatter-yaml",
           formatMessage("`%s` muss ein einzelner Wert sein.", {key}));
    }
  }

  // A value that is not a list gets one error and no item checks. In a list, each item is checked
  // separately and reported at its own written position.
  void checkEventKinds(const yaml::Node& valueNode, const yaml::Node& value) {
    if (value.kind != yaml::NodeKind::sequence) {
      at(valueNode, kSeverityError, "frontmatter-event-kinds",
         "`event_kinds` muss eine Liste sein, z. B. `[OUT_OF_RANGE, NO_DATA]`.");
      return;
    }
    for (yaml::NodeId item : value.children) {
      const std::string& kind = doc_.resolve(item).text;
      // An item passes only if it both names a known kind and resolves to a scalar.
      if (IsEventKind(kind) && doc_.resolve(item).kind == yaml::NodeKind::scalar) continue;
      at(doc_.node(item), kSeverityError, "frontmatter-event-kind",
         formatMessage("Unbekannte Ereignisart `%s`; bekannt sind %s.",
                       {kind, joined(SharedLists().eventKinds)}));
    }
  }

  // Only `schema` entries are checked; every other `meta` key passes unchecked.
  void checkMeta(const yaml::Node& valueNode, const yaml::Node& value) {
    if (value.kind != yaml::NodeKind::mapping) {
      at(valueNode, kSeverityError, "frontmatter-meta",
         "`meta` muss ein Block aus `schlüssel: wert`-Zeilen sein.");
      return;
    }
    for (size_t i = 0; i + 1 < value.children.size(); i += 2) {
      if (doc_.resolve(value.children[i]).text != "schema") continue;
      const yaml::Node& schema = doc_.resolve(value.children[i + 1]);
      // A non-scalar `schema` is always warned about, even when its text matches.
      if (schema.kind == yaml::NodeKind::scalar && schema.text == kFormRecordSchema) continue;
      at(doc_.node(value.children[i + 1]), kSeverityWarning, "frontmatter-meta-schema",
         formatMessage("Unbekanntes `meta.schema` `%s`; bekannt ist %s.",
                       {schema.text, kFormRecordSchema}));
    }
  }

  const yaml::Document& doc_;
  int64_t firstLine_;
  // A reference to the caller's `Report`; every finding goes through it.
  const Report& report_;
};

// Adds the signer and the time only when each one is non-empty. With both empty, the message reads
// "Dokument ist signiert; …".
std::string signedMessage(const Signature& sig) {
  std::string message = "Dokument ist signiert";
  if (std::string by = sig.signedBy(); !by.empty()) message += " von " + by;
  if (std::string at = sig.signedAt(); !at.empty()) message += " am " + at;
  message += "; wer es ändert, macht die Signatur ungültig (neue Fassung).";
  return message;
}

// What the checks and the analysis read from one text; each part is read
// at most once, since the editor asks for an analysis after every pause in
// typing and the same text would otherwise be scanned several times.
class Reading {
 public:
  // Holds only a view, so the text must outlive the `Reading` and every reference it hands out.
  explicit Reading(std::string_view text) : text(text) {}

  const std::string_view text;

  // Each accessor builds its part on the first call and returns the cached value afterwards; the
  // references stay valid for the life of the `Reading`.
  const ScanResult& scan() { return once(scan_, [&] { return ExtractFields(text); }); }
  const FrontMatterBlock& block() { return once(block_, [&] { return frontMatterBlock(text); }); }
  const FrontMatter& frontMatter() {
    return once(frontMatter_, [&] { return ParseFrontMatter(text); });
  }
  const Header& header() { return once(header_, [&] { return ParseHeader(text); }); }
  // Built from `frontMatter()` and `header()`, so asking for meta also fills those two caches.
  const Meta& meta() { return once(meta_, [&] { return metaOf(frontMatter(), header()); }); }
  const SignatureSplit& signature() {
    return once(signature_, [&] { return SplitSignature(text); });
  }

  // The body: after the front matter (or a front signature block), up to an
  // end signature block.
  size_t bodyStart() { return text.size() - block().body.size(); }
  // With an end signature, the body ends at the length of `rest`, which is used as an offset from
  // the start of the text. Otherwise the body runs to the end of the text.
  size_t bodyEnd() {
    const SignatureSplit& s = signature();
    size_t end = s.signature && s.signature->form == "end" ? s.rest.size() : text.size();
    // Clamped so the range is never inverted: with body start 40 and `rest` of length 30, the end
    // becomes 40 and the body is empty.
    return std::max(end, bodyStart());
  }

 private:
  // Fills `slot` with `make()` only when it is empty; nothing ever resets it.
  template <typename T, typename Make>
  static const T& once(std::optional<T>& slot, Make make) {
    if (!slot) slot.emplace(make());
    return *slot;
  }

  // Each slot is empty until its accessor is first called.
  std::optional<ScanResult> scan_;
  std::optional<FrontMatterBlock> block_;
  std::optional<FrontMatter> frontMatter_;
  std::optional<Header> header_;
  std::optional<Meta> meta_;
  std::optional<SignatureSplit> signature_;
};

void checkVariableRefs(std::string_view text, const std::vector<VarRef>& refs, const Meta& meta,
                       const Report& report);
void checkGlyphsIn(std::string_view text, size_t start, size_t end, const Report& report);

// The tests short-circuit in the order the header lists them. A text with an identity returns true
// before any field scan runs here.
bool detect(Reading& r) {
  if (!r.meta().refNo.empty()) return true;
  if (r.signature().signature) return true;
  if (r.block().found && hasEventKindsLine(r.block().yaml)) return true;
  return !r.scan().fields.empty() || !r.scan().errors.empty();
}

std::vector<Diagnostic> check(Reading& r, bool headerChecks);

}  // namespace

Json FieldSpan::toJson() const {
  return Json{{"line", line},   {"col", col},   {"endLine", endLine},
              {"endCol", endCol}, {"name", name}, {"named", named},
              {"kind", kind},   {"pattern", pattern}, {"prefill", prefill}};
}

Json HintSpan::toJson() const {
  return Json{
      {"line", line}, {"col", col}, {"endLine", endLine}, {"endCol", endCol}, {"kind", kind}};
}

// `lists` is serialized through its pointer, which defaults to the shared lists.
Json Analysis::toJson() const {
  return Json{{"detected", detected},           {"diagnostics", arrayOf(diagnostics)},
              {"fields", arrayOf(fields)},       {"hints", arrayOf(hints)},
              {"lists", lists->toJson()},        {"document", document.toJson()}};
}

// `std::less<>` lets a `string_view` be looked up without building a `std::string`.
bool isTemplateFieldName(std::string_view name) {
  // The old placeholders plus every field the built-in templates ask for. A
  // function-local static: built once, even when threads ask together.
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> set = {"kennung", "titel", "anlass", "bereich"};
    // The set drops ids that several templates share or that repeat the four names above.
    for (const TemplateInfo& t : LoadTemplatesFrom(true, {}))
      for (const TemplateInput& in : t.fields) set.insert(in.field.id);
    return set;
  }();
  return names.contains(name);
}

// Each call builds a fresh `Reading`, so nothing is cached between calls.
bool Detect(std::string_view text) {
  Reading r(text);
  return detect(r);
}

// Returns an empty map whenever there is nothing to check or the YAML does not parse. An unclosed
// block gets a single warning and its YAML is never parsed.
std::map<std::string, int64_t> checkFrontMatter(std::string_view text, const Report& report) {
  FrontMatterBlock block = frontMatterBlock(text);
  if (block.unclosed) {
    report(block.bodyLine + 1, 1, kSeverityWarning, "frontmatter-unclosed",
           "Front Matter ohne abschließendes `---`: Der Block wird als Text gelesen.");
    return {};
  }
  if (!block.found) return {};
  auto parsed = yaml::parse(block.yaml);
  if (!parsed) {
    // The reader's position is turned into a line of the whole text, so the
    // user finds the fault where the editor shows it.
    const yaml::ParseError& e = parsed.error();
    report(block.yamlLine - 1, 1, kSeverityError, "frontmatter-yaml",
           formatMessage("Front Matter ist kein gültiges YAML: Zeile %d, Spalte %d: %s",
                         {block.yamlLine + e.line - 1, e.col, e.message}));
    return {};
  }
  // The parse succeeded but produced no document.
  if (!*parsed) return {};
  return FrontMatterChecker(**parsed, block.yamlLine, report).run();
}

// Checks references in the whole text; `check` limits itself to the body.
void checkVariables(std::string_view text, const Meta& meta, const Report& report) {
  checkVariableRefs(text, varRefs(text), meta, report);
}

namespace {

// Each reference falls into one case, in this order: a known variable with no value gets a
// warning, a known variable with a value passes, a template placeholder gets an error, and
// anything else is an unknown variable.
void checkVariableRefs(std::string_view text, const std::vector<VarRef>& refs, const Meta& meta,
                       const Report& report) {
  PositionFinder where(text);
  for (const VarRef& ref : refs) {
    Position p = where.at(static_cast<size_t>(ref.start));
    const std::string& name = ref.name;
    if (isVariable(name) && meta.value(name).empty()) {
      report(p.line, p.col, kSeverityWarning, "variable-empty",
             formatMessage("`{{%s}}` hat keinen Wert: `%s` fehlt im Front Matter.", {name, name}));
    } else if (isVariable(name)) {
      continue;
    } else if (name.find('|') != std::string::npos || isTemplateFieldName(name)) {
      report(p.line, p.col, kSeverityError, "template-placeholder-left",
             formatMessage("Platzhalter `{{%s}}` der Vorlage wurde beim Anlegen nicht ersetzt.",
                           {name}));
    } else {
      report(p.line, p.col, kSeverityError, "unknown-variable",
             formatMessage("Unbekannte Variable `{{%s}}`; erlaubt sind {{doc_id}}, {{version}} "
                           "und {{title}}.",
                           {name}));
    }
  }
}

}  // namespace

// Reads the text line by line so that lines inside code fences are skipped. Each `<!--!` or
// `<!--*` outside code is an error unless a `-->` begins at or after it. In "a <!--! b <!--* c",
// with no `-->` anywhere, both markers are reported.
void checkComments(std::string_view text, const Report& report) {
  // A marker is unclosed when no `-->` starts at or after it: one look at
  // the last `-->` answers that for every marker, instead of searching the
  // rest of the text once per marker.
  const size_t lastClose = text.rfind("-->");
  auto closedAfter = [&](size_t offset) {
    return lastClose != std::string_view::npos && lastClose >= offset;
  };
  PositionFinder where(text);
  FenceTracker fences;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each line includes its '\n'; the last line, when it has no newline, runs to the end of the
    // text.
    size_t lf = text.find('\n', pos);
    size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, next - pos);
    // `isCode` must see every line in order, code or not, because it tracks the open fence between
    // calls.
    if (!fences.isCode(line)) {
      for (std::string_view marker : {std::string_view("<!--!"), std::string_view("<!--*")}) {
        for (size_t at = line.find(marker); at != std::string_view::npos;
             at = line.find(marker, at + 1)) {
          // `pos + at` turns the offset within the line into an offset within the whole text.
          if (closedAfter(pos + at)) continue;
          Position p = where.at(pos + at);
          report(p.line, p.col, kSeverityError, "hint-unclosed",
                 formatMessage("Hinweis `%s` ohne schließendes `-->`: der Rest des Dokuments "
                               "verschwindet.",
                               {marker}));
        }
      }
    }
    pos = next;
  }
}

// Checks from the end of the front matter to the start of an end signature.
void checkGlyphs(std::string_view text, const Report& report) {
  checkGlyphsIn(text, text.size() - frontMatterBlock(text).body.size(), endSignatureAt(text),
                report);
}

namespace {

// Reports each missing code point once, at its first occurrence; a character missing three times
// gives one warning. The scan stops after 20 distinct code points, which also keeps the linear
// search in `reported` short.
void checkGlyphsIn(std::string_view text, size_t start, size_t end, const Report& report) {
  constexpr size_t kMostReported = 20;
  // An empty or inverted range reports nothing.
  if (end <= start) return;
  std::vector<char32_t> reported;
  PositionFinder where(text);
  for (size_t i = start; i < end && reported.size() < kMostReported;) {
    // Most of a document is ASCII, which the font always has.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // `at` keeps the start of the character for its position, since `i` moves past it.
    Rune r = decodeRune(text, i);
    size_t at = i;
    i += r.size;
    if (isSpace(r.cp) || HasPDFGlyph(r.cp)) continue;
    if (std::ranges::find(reported, r.cp) != reported.end()) continue;
    reported.push_back(r.cp);
    Position p = where.at(at);
    report(p.line, p.col, kSeverityWarning, "pdf-glyph-missing",
           formatMessage("„%c“ (U+%04X) fehlt in der Schrift des PDFs und erscheint dort als "
                         "leeres Kästchen.",
                         {static_cast<int64_t>(r.cp), static_cast<int64_t>(r.cp)}));
  }
}

// Runs the checks in a fixed order: front matter, identity, legacy header, conflicts, variables in
// the body, signature, field scan, comments, glyphs and tables. Everything is appended to `out`
// and sorted at the end.
std::vector<Diagnostic> check(Reading& r, bool headerChecks) {
  std::string_view text = r.text;
  std::vector<Diagnostic> out;
  Report report = collectInto(out);

  // Run for its findings and for the key lines, which give `doc_id` a position below.
  std::map<std::string, int64_t> keyLines = checkFrontMatter(text, report);
  const Header& header = r.header();
  const FrontMatter& fm = r.frontMatter();
  const Meta& meta = r.meta();

  int64_t idLine = 1;
  if (auto it = keyLines.find("doc_id");
      it != keyLines.end() && it->second >= 1 && meta.refNoSource == "frontmatter")
    idLine = it->second;
  else if (meta.refNoSource == "header")
    idLine = header.refNoLine;

  // An empty `meta.kind` with a non-empty identity is taken as an unknown prefix.
  if (headerChecks) {
    if (meta.refNo.empty())
      report(1, 1, kSeverityWarning, "header-id-missing",
             "Kennung fehlt: `doc_id` ins Front Matter schreiben (z. B. `doc_id: SOP-QM-001`); "
             "sie muss sonst beim Hochladen eingegeben werden.");
    else if (meta.kind.empty())
      report(idLine, 1, kSeverityWarning, "header-id-prefix",
             formatMessage("Kennung %q: unbekanntes Präfix; erwartet SOP-, VA-, FB- oder INFO-.",
                           {meta.refNo}));
    if (meta.version.empty())
      report(1, 1, kSeverityWarning, "header-version-missing",
             "Version fehlt: `version` ins Front Matter schreiben (z. B. `version: \"1.0\"`); sie "
             "muss sonst beim Hochladen eingegeben werden.");
    if (header.validFromLine > 0)
      report(header.validFromLine, 1, kSeverityError, "header-valid-from",
             "„Gültig ab“ gehört nicht ins Dokument: Die Freigabe im Vantorix setzt es.");
  }

  int64_t firstHeaderLine = 0;
  for (int64_t l : {header.refNoLine, header.versionLine})
    if (l > 0 && (firstHeaderLine == 0 || l < firstHeaderLine)) firstHeaderLine = l;
  if (firstHeaderLine > 0)
    report(firstHeaderLine, 1, kSeverityWarning, "header-in-body",
           "Kennung und Version gehören ins Front Matter (`doc_id`, `version`); die Kopfzeile im "
           "Text ist die alte Form.");

  // Compared without case, so `sop-qm-001` and `SOP-QM-001` agree.
  if (!fm.docId.empty() && !header.refNo.empty() && toLower(fm.docId) != toLower(header.refNo))
    report(header.refNoLine, 1, kSeverityError, "header-conflict",
           formatMessage("Kennung widerspricht sich: Front Matter `%s`, Kopfzeile `%s`.",
                         {fm.docId, header.refNo}));
  // Only the front matter version is trimmed; `"1.0 "` agrees with `1.0`, but `1.0` conflicts with
  // `1`.
  if (std::string_view v = trimSpace(fm.version);
      !v.empty() && !header.version.empty() && v != header.version)
    report(header.versionLine, 1, kSeverityError, "header-conflict",
           formatMessage("Version widerspricht sich: Front Matter `%s`, Kopfzeile `%s`.",
                         {v, header.version}));

  // Only references between `bodyStart()` and `bodyEnd()` are checked, so front matter and
  // signature text are skipped.
  checkVariableRefs(text, varRefsIn(text, r.bodyStart(), r.bodyEnd()), meta, report);

  if (const auto& sig = r.signature().signature)
    report(sig->line, 1, kSeverityInfo, "signed", signedMessage(*sig));

  const ScanResult& scan = r.scan();
  for (const FieldError& e : scan.errors)
    report(e.line, e.col, kSeverityError, e.code, e.message);
  for (const Field& f : scan.fields)
    if (f.named && IsPrefillField(f.name))
      report(f.line, f.col, kSeverityInfo, "field-prefill",
             formatMessage("Feld `%s` wird aus einem Ereignis vorausgefüllt.", {f.name}));

  checkComments(text, report);
  // Uses the same body range as the variable check.
  checkGlyphsIn(text, r.bodyStart(), r.bodyEnd(), report);
  checkTables(text, report);

  // Findings at the same position keep the order in which they were added.
  sortDiagnostics(out);
  return out;
}

}  // namespace

std::vector<Diagnostic> Check(std::string_view text, bool headerChecks) {
  Reading r(text);
  return check(r, headerChecks);
}

// An undetected text gives a default record: `detected` false and empty lists. Otherwise the
// diagnostics come from `check` with the identity checks on, using the same `Reading`, so the
// later reads reuse its caches.
Analysis Analyze(std::string_view text) {
  Analysis a;
  Reading r(text);
  if (!detect(r)) return a;
  a.detected = true;
  a.diagnostics = check(r, true);

  const ScanResult& scan = r.scan();
  const FrontMatter& fm = r.frontMatter();
  const Meta& meta = r.meta();

  DocumentInfo& d = a.document;
  d.refNo = meta.refNo;
  d.kind = meta.kind;
  d.kindLabel = KindLabel(meta.kind);
  d.version = meta.version;
  d.title = meta.title;
  d.description = fm.description;
  d.eventKinds = fm.eventKinds;
  d.eventKindsSet = fm.eventKindsSet;
  d.fields = static_cast<int64_t>(scan.fields.size());
  d.fieldErrors = static_cast<int64_t>(scan.errors.size());
  // True when either the identity or the version was taken from the header in the text.
  d.headerInBody = meta.refNoSource == "header" || meta.versionSource == "header";
  d.signature = r.signature().signature;

  PositionFinder where(text);
  for (const Field& f : scan.fields) {
    bool prefill = f.named && IsPrefillField(f.name);
    if (prefill) ++d.prefillFields;
    // The scan gives the start as line and column but the end as a byte offset, which
    // `PositionFinder` converts.
    Position end = where.at(static_cast<size_t>(f.end));
    a.fields.push_back(FieldSpan{f.line, f.col, end.line, end.col, f.name, f.named,
                                 std::string(kindName(f.kind)), f.pattern, prefill});
  }
  for (const Hint& h : scan.hints)
    a.hints.push_back(HintSpan{h.line, h.col, h.endLine, h.endCol, h.kind});
  return a;
}

}  // namespace tarnwick::znx
