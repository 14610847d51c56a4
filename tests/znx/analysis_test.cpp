/*
 * Tests the znx analysis of Markdown text. Detect says whether a text is a znx document; Analyze
 * returns an Analysis with a document summary, fields, hints and diagnostics plus a JSON form;
 * Check returns the diagnostics alone, with the identity checks optionally switched off.
 * Table-driven cases pin each finding's line, column, code, severity and exact message, all
 * positions counted from 1. Further tests cover the PDF glyph table, the template field name set
 * under concurrent first use, and large or broken inputs that must still give sane results.
 */
#include "znx/analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using tarnwick::Json;
using tarnwick::znx::Analysis;
using tarnwick::znx::Analyze;
using tarnwick::znx::Check;
using tarnwick::znx::Detect;
using tarnwick::znx::Diagnostic;
using tarnwick::znx::HasPDFGlyph;
using tarnwick::znx::isTemplateFieldName;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

const std::string kIdentity = "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\n---\n";

// "line:col code" of every finding, in the order Check returns them.
std::vector<std::string> found(std::string_view text, bool headerChecks = true) {
  // Builds strings such as "7:6 field-prefill", so a whole result compares as one list.
  std::vector<std::string> out;
  for (const Diagnostic& d : Check(text, headerChecks))
    out.push_back(fmt::format("{}:{} {}", d.line, d.col, d.code));
  return out;
}

// The pointer points into `list`, so it is valid only while that vector lives.
const Diagnostic* first(const std::vector<Diagnostic>& list, std::string_view code) {
  for (const Diagnostic& d : list)
    if (d.code == code) return &d;
  return nullptr;
}

TEST(ZnxDetect, RecognisesEachSignOfAZnxDocument) {
  struct Case {
    const char* name;
    std::string text;
    bool detected;
  };
  // A document is recognised by an identity in front matter, a legacy bold header, a signature
  // block, an event_kinds key or any field, even a broken one; a field inside fenced code and keys
  // in an unclosed block do not count.
  const Case cases[] = {
      {"plain Markdown", "# Titel\n\nText mit [Link](x) und {{doc_id}}.\n", false},
      {"front matter without identity", "---\ntitle: Hallo\n---\nText\n", false},
      {"reference number in front matter", "---\ndoc_id: XY-1\n---\n", true},
      {"legacy header", "# T\n\n**Dokumenten-ID:** SOP-QM-001\n", true},
      {"signature block", "Text\n<!--znx-signature\nsigned_by: Anna\nsha256: x\n-->\n", true},
      {"only event_kinds", "---\nevent_kinds: []\n---\nText\n", true},
      {"event_kinds in an unclosed block", "---\nevent_kinds: []\nText\n", false},
      {"one field", "Name: [@#x]\n", true},
      {"only a broken field", "Name: [@#x ___\n", true},
      {"field inside code", "```\n[@#x]\n```\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.text), c.detected) << c.name;
}

TEST(ZnxAnalyze, OrdinaryMarkdownGivesTheEmptyResult) {
  // Even with nothing detected the lookup lists are filled, while the document's event kinds and
  // signature are null and its reference number is empty.
  Json a = Analyze("# Notizen\n\n- eins\n- zwei\n").toJson();
  EXPECT_EQ(a["detected"], false);
  EXPECT_EQ(a["diagnostics"], Json::array());
  EXPECT_EQ(a["fields"], Json::array());
  EXPECT_EQ(a["hints"], Json::array());
  EXPECT_FALSE(a["lists"]["eventKinds"].empty());
  EXPECT_TRUE(a["document"]["eventKinds"].is_null());
  EXPECT_TRUE(a["document"]["signature"].is_null());
  EXPECT_EQ(a["document"]["refNo"], "");
}

TEST(ZnxAnalyze, FillsDocumentFieldsAndHints) {
  const std::string text = kIdentity +
                           "# Kontrolle\n\n"
                           "Ort: [@#ort ____] Prüfer: [@ ___]\n"
                           "Datum: [@#datum TT.MM.JJJJ] <!--* Tipp -->\n"
                           "<!--! Ausfüllen -->\n";
  Analysis a = Analyze(text);
  ASSERT_TRUE(a.detected);
  EXPECT_EQ(a.document.refNo, "SOP-QM-001");
  EXPECT_EQ(a.document.kind, "sop");
  EXPECT_FALSE(a.document.kindLabel.empty());
  EXPECT_EQ(a.document.version, "1.0");
  EXPECT_EQ(a.document.fields, 3);
  EXPECT_EQ(a.document.prefillFields, 1);
  EXPECT_EQ(a.document.fieldErrors, 0);
  // With closed front matter that lacks event_kinds the list is present but empty; plain Markdown
  // gives null instead.
  ASSERT_TRUE(a.document.eventKinds.has_value());
  EXPECT_THAT(*a.document.eventKinds, IsEmpty());
  EXPECT_FALSE(a.document.headerInBody);
  EXPECT_FALSE(a.document.signature.has_value());

  Json fields = a.toJson()["fields"];
  ASSERT_EQ(fields.size(), 3u);
  // "Ort: " is five characters, so the field starts at column 6; "[@#ort ____]" is 12 long, so
  // endCol 18 is one past its closing bracket.
  EXPECT_EQ(fields[0], (Json{{"line", 7},
                             {"col", 6},
                             {"endLine", 7},
                             {"endCol", 18},
                             {"name", "ort"},
                             {"named", true},
                             {"kind", "text"},
                             {"pattern", ""},
                             {"prefill", true}}));
  EXPECT_EQ(fields[1]["named"], false);
  EXPECT_EQ(fields[1]["prefill"], false);
  EXPECT_EQ(fields[2]["pattern"], "TT.MM.JJJJ");

  Json hints = a.toJson()["hints"];
  ASSERT_EQ(hints.size(), 2u);
  // "Datum: " plus the 20-character field and a space end at column 28, so the tooltip starts at
  // 29 and its 14 characters end before 43.
  EXPECT_EQ(hints[0], (Json{{"line", 8}, {"col", 29}, {"endLine", 8}, {"endCol", 43},
                            {"kind", "tooltip"}}));
  EXPECT_EQ(hints[1]["kind"], "fill-hint");

  // With the identity present only the informational prefill finding remains.
  EXPECT_THAT(found(text), ElementsAre("7:6 field-prefill"));
}

TEST(ZnxAnalyze, SignedDocumentWithLegacyHeader) {
  const std::string text =
      "# SOP\n\n**Dokumenten-ID:** SOP-QM-002\n**Version:** 2\n\nText\n"
      "<!--znx-signature\nsigned_by: Anna Berg\nsigned_at: 2026-01-02\nsha256: x\n-->\n";
  Analysis a = Analyze(text);
  EXPECT_TRUE(a.document.headerInBody);
  ASSERT_TRUE(a.document.signature.has_value());
  EXPECT_EQ(a.document.signature->line, 7);
  const Diagnostic* s = first(a.diagnostics, "signed");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->line, 7);
  EXPECT_EQ(s->severity, "info");
  EXPECT_EQ(s->message,
            "Dokument ist signiert von Anna Berg am 2026-01-02; wer es ändert, macht die "
            "Signatur ungültig (neue Fassung).");
  // A signature without signer or date gives the shorter message, as the last finding of the list.
  EXPECT_EQ(Check("Text\n<!--znx-signature\nsha256: x\n-->\n", true).back().message,
            "Dokument ist signiert; wer es ändert, macht die Signatur ungültig (neue Fassung).");
}

// Which findings (position and code, in order) a document gives.
TEST(ZnxCheck, FindingsAndTheirPositions) {
  struct Case {
    const char* name;
    std::string text;
    bool headerChecks;
    std::vector<std::string> findings;
  };
  // Lines after kIdentity plus a blank line land on 6; columns point at the offending value, e.g.
  // in "event_kinds: [OUT_OF_RANGE, FOO]" FOO starts at 14 + 12 + 2 + 1 = 29, and on the variables
  // line {{title}} starts at 12, {{kennung}} at 22, {{a|b}} at 34 and {{foo}} at 42.
  const Case cases[] = {
      {"no identity: both warnings at 1:1, in step order", "[@#x]\n", true,
       {"1:1 header-id-missing", "1:1 header-version-missing"}},
      {"identity checks switched off", "[@#x]\n", false, {}},
      {"unknown prefix at the doc_id line", "---\ntitle: T\ndoc_id: XY-QM-001\nversion: 1\n---\n",
       true, {"3:1 header-id-prefix"}},
      {"unknown prefix of a legacy header at its line",
       "# T\n\n**Dokumenten-ID:** XY-QM-001\n**Version:** 1\n", true,
       {"3:1 header-id-prefix", "3:1 header-in-body"}},
      {"reference numbers differing only in case are no conflict",
       kIdentity + "\n**Dokumenten-ID:** sop-qm-001\n", true, {"6:1 header-in-body"}},
      {"versions 1.0 and 1.00 conflict", kIdentity + "\n**Version:** 1.00\n", true,
       {"6:1 header-in-body", "6:1 header-conflict"}},
      {"reference numbers conflict", kIdentity + "\n**Dokumenten-ID:** SOP-QM-002\n", true,
       {"6:1 header-in-body", "6:1 header-conflict"}},
      {"Gültig ab only with identity checks", kIdentity + "\n**Gültig ab:** 01.01.2027\n", true,
       {"6:1 header-valid-from"}},
      {"Gültig ab without identity checks", kIdentity + "\n**Gültig ab:** 01.01.2027\n", false,
       {}},
      {"server-owned keys, any case", "---\ndoc_id: SOP-1\nversion: 1\ngültig_ab: x\nStatus: d\n---\n",
       false, {"4:1 frontmatter-server-owned", "5:1 frontmatter-server-owned"}},
      {"allowed keys compared exactly", "---\ndoc_id: SOP-1\nDoc_ID: x\n---\n", false,
       {"3:1 frontmatter-unknown-key"}},
      {"event_kinds not a list", "---\nevent_kinds: OUT_OF_RANGE\n---\n", false,
       {"2:14 frontmatter-event-kinds"}},
      {"unknown event kind", "---\nevent_kinds: [OUT_OF_RANGE, FOO]\n---\n", false,
       {"2:29 frontmatter-event-kind"}},
      {"event kinds as a block list", "---\nevent_kinds:\n  - NO_DATA\n  - BAR\n---\n", false,
       {"4:5 frontmatter-event-kind"}},
      {"meta schema unknown", "---\nmeta: {schema: other}\n---\n", false,
       {"2:16 frontmatter-meta-schema"}},
      {"meta schema known", "---\nmeta:\n  schema: znx-form-record/v1\n---\n", false, {}},
      {"meta not a mapping", "---\nmeta: x\n---\n", false, {"2:7 frontmatter-meta"}},
      {"title must be single", "---\ndoc_id: SOP-1\ntitle: [a, b]\n---\n[@#x]\n", true,
       {"1:1 header-id-missing", "1:1 header-version-missing", "3:8 frontmatter-yaml"}},
      {"top level a list", "---\n- a\n---\n", false, {"2:1 frontmatter-yaml"}},
      {"invalid YAML at the opening line", "Intro\n---\nkey: [unclosed\n---\n", false, {}},
      {"unclosed front matter", "---\ndoc_id: SOP-1\n", false, {"1:1 frontmatter-unclosed"}},
      {"variables", kIdentity + "{{doc_id}} {{title}} {{kennung}} {{a|b}} {{foo}}\n", false,
       {"5:12 variable-empty", "5:22 template-placeholder-left",
        "5:34 template-placeholder-left", "5:42 unknown-variable"}},
      {"variables in code are not references", kIdentity + "`{{foo}}`\n```\n{{foo}}\n```\n", false,
       {}},
      {"unclosed hint, twice on a line", "Text <!--! a <!--* b\n", false,
       {"1:6 hint-unclosed", "1:14 hint-unclosed"}},
      {"hint closed later in the text", "<!--! a\n\nb -->\n", false, {}},
      {"hint inside a fence", "```\n<!--! a\n```\n", false, {}},
      {"hint after a fence of another kind stays open", "~~~\n```\n~~~\n<!--! a\n", false,
       {"4:1 hint-unclosed"}},
      {"field error and prefill", "[@#ort ___] [@#x ___\n", false,
       {"1:1 field-prefill", "1:13 field-unclosed"}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(found(c.text, c.headerChecks), ElementsAreArray(c.findings)) << c.name;
}

TEST(ZnxCheck, InvalidYamlIsReportedAtTheOpeningLineWithTheReadersMessage) {
  // A YAML syntax error is reported once, at the opening line, with the reader's own text after
  // the fixed prefix.
  auto list = Check("---\ndoc_id: [x\n---\n", false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].line, 1);
  EXPECT_EQ(list[0].code, "frontmatter-yaml");
  EXPECT_THAT(list[0].message, testing::StartsWith("Front Matter ist kein gültiges YAML: Zeile "));
  EXPECT_GT(list[0].message.size(), std::string("Front Matter ist kein gültiges YAML: ").size());

  // Behind a front signature block the lines move with it.
  auto behind = Check("---\nsignature:\n  signed_by: A\n---\n---\nx: [\n---\n", false);
  ASSERT_NE(first(behind, "frontmatter-yaml"), nullptr);
  EXPECT_EQ(first(behind, "frontmatter-yaml")->line, 5);
}

// Every message of the analysis' own checks, word for word.
TEST(ZnxCheck, ExactMessages) {
  struct Case {
    std::string text;
    bool headerChecks;
    std::string code;
    std::string severity;
    std::string message;
  };
  // The first finding with the given code is checked; header-in-body and header-conflict appear
  // even with identity checks switched off, and values are trimmed and escaped before quoting, as
  // the `2` and the doc_id with quotes show.
  const Case cases[] = {
      {"[@#x]\n", true, "header-id-missing", "warning",
       "Kennung fehlt: `doc_id` ins Front Matter schreiben (z. B. `doc_id: SOP-QM-001`); sie "
       "muss sonst beim Hochladen eingegeben werden."},
      {"---\ndoc_id: XY \"1\"\n---\n", true, "header-id-prefix", "warning",
       "Kennung \"XY \\\"1\\\"\": unbekanntes Präfix; erwartet SOP-, VA-, FB- oder INFO-."},
      {"[@#x]\n", true, "header-version-missing", "warning",
       "Version fehlt: `version` ins Front Matter schreiben (z. B. `version: \"1.0\"`); sie muss "
       "sonst beim Hochladen eingegeben werden."},
      {"**Gültig ab:** 1.1.2027\n", true, "header-valid-from", "error",
       "„Gültig ab“ gehört nicht ins Dokument: Die Freigabe im Vantorix setzt es."},
      {"**Version:** 1\n", false, "header-in-body", "warning",
       "Kennung und Version gehören ins Front Matter (`doc_id`, `version`); die Kopfzeile im "
       "Text ist die alte Form."},
      {"---\ndoc_id: SOP-1\n---\n**Dokumenten-ID:** SOP-2\n", false, "header-conflict", "error",
       "Kennung widerspricht sich: Front Matter `SOP-1`, Kopfzeile `SOP-2`."},
      {"---\nversion: \" 2 \"\n---\n**Version:** 3\n", false, "header-conflict", "error",
       "Version widerspricht sich: Front Matter `2`, Kopfzeile `3`."},
      {"---\nx: 1\n", false, "frontmatter-unclosed", "warning",
       "Front Matter ohne abschließendes `---`: Der Block wird als Text gelesen."},
      {"---\n- a\n---\n", false, "frontmatter-yaml", "error",
       "Front Matter muss aus `schlüssel: wert`-Zeilen bestehen."},
      {"---\nversion: {a: 1}\n---\n", false, "frontmatter-yaml", "error",
       "`version` muss ein einzelner Wert sein."},
      {"---\nWaterMark: x\n---\n", false, "frontmatter-server-owned", "error",
       "`watermark` gehört nicht ins Dokument: Das Wasserzeichen setzt der Vantorix beim Drucken "
       "nach dem Stand der Fassung, Tarnwick nach seiner Einstellung."},
      {"---\nGültig_ab: x\n---\n", false, "frontmatter-server-owned", "error",
       "`Gültig_ab` gehört nicht ins Dokument: Gültigkeit, Prüftermin und Status setzt die "
       "Freigabe im Vantorix."},
      {"---\nautor: x\n---\n", false, "frontmatter-unknown-key", "error",
       "Unbekannter Schlüssel `autor`; erlaubt sind doc_id, version, title, description, "
       "event_kinds, meta."},
      {"---\nevent_kinds: [FOO]\n---\n", false, "frontmatter-event-kind", "error",
       "Unbekannte Ereignisart `FOO`; bekannt sind OUT_OF_RANGE, DEVIATION, NO_DATA, "
       "CALIBRATION_DUE, CERT_EXPIRING, LOW_BATTERY."},
      {"---\nevent_kinds:\n---\n", false, "frontmatter-event-kinds", "error",
       "`event_kinds` muss eine Liste sein, z. B. `[OUT_OF_RANGE, NO_DATA]`."},
      {"---\nmeta: [a]\n---\n", false, "frontmatter-meta", "error",
       "`meta` muss ein Block aus `schlüssel: wert`-Zeilen sein."},
      {"---\nmeta:\n  schema: v2\n---\n", false, "frontmatter-meta-schema", "warning",
       "Unbekanntes `meta.schema` `v2`; bekannt ist znx-form-record/v1."},
      {"{{version}}\n", false, "variable-empty", "warning",
       "`{{version}}` hat keinen Wert: `version` fehlt im Front Matter."},
      {"{{ titel }}\n", false, "template-placeholder-left", "error",
       "Platzhalter `{{titel}}` der Vorlage wurde beim Anlegen nicht ersetzt."},
      {"{{autor}}\n", false, "unknown-variable", "error",
       "Unbekannte Variable `{{autor}}`; erlaubt sind {{doc_id}}, {{version}} und {{title}}."},
      {"[@#ort ___]\n", false, "field-prefill", "info",
       "Feld `ort` wird aus einem Ereignis vorausgefüllt."},
      {"<!--* Tipp\n", false, "hint-unclosed", "error",
       "Hinweis `<!--*` ohne schließendes `-->`: der Rest des Dokuments verschwindet."},
      {"Zeichen: 中\n", false, "pdf-glyph-missing", "warning",
       "„中“ (U+4E2D) fehlt in der Schrift des PDFs und erscheint dort als leeres Kästchen."},
  };
  for (const Case& c : cases) {
    auto list = Check(c.text, c.headerChecks);
    const Diagnostic* d = first(list, c.code);
    ASSERT_NE(d, nullptr) << c.code << " in " << c.text;
    EXPECT_EQ(d->severity, c.severity) << c.code;
    EXPECT_EQ(d->message, c.message) << c.code;
  }
}

TEST(ZnxCheck, GlyphCheckReportsTwentyDistinctCharactersOfTheBodyOnly) {
  std::string body;
  // Code points 0x4E00 to 0x4E18, each written twice, give 50 characters but only 25 distinct
  // ones.
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 25; ++cp) {
    std::string ch;
    // Three-byte UTF-8 for code points U+0800 to U+FFFF; 0x4E00 becomes E4 B8 80.
    ch += static_cast<char>(0xE0 | (cp >> 12));
    ch += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    ch += static_cast<char>(0x80 | (cp & 0x3F));
    body += ch + ch;  // the second of each pair is no new character
  }
  const std::string text = "---\ntitle: 丁\n---\n\nä € → ✅ 🔴\n" + body +
                           "\n<!--znx-signature\nsigned_by: 王\nsha256: x\n-->\n";
  auto list = Check(text, false);
  std::vector<std::string> glyphs;
  for (const Diagnostic& d : list)
    if (d.code == "pdf-glyph-missing") glyphs.push_back(fmt::format("{}:{}", d.line, d.col));
  // Reports stop at 20 distinct characters; each character counts as one column, so the 20th pair
  // starts at 1 + 2 × 19 = 39.
  ASSERT_EQ(glyphs.size(), 20u);
  EXPECT_EQ(glyphs.front(), "6:1");
  EXPECT_EQ(glyphs[1], "6:3");
  EXPECT_EQ(glyphs.back(), "6:39");
}

TEST(ZnxCheck, SamePositionKeepsStepOrderAfterSorting) {
  // Found in the order front matter, identity, fields; sorted by position.
  EXPECT_THAT(found("---\nfoo: 1\n---\n[@#x ___\n"),
              ElementsAre("1:1 header-id-missing", "1:1 header-version-missing",
                          "2:1 frontmatter-unknown-key", "4:1 field-unclosed"));
}

TEST(ZnxGlyphs, CoverageTable) {
  struct Case {
    char32_t c;
    bool has;
  };
  // Neighbouring pairs such as 0x7E/0x7F, 0x0377/0x0378 and 0x1F640/0x1F641 pin the edges of the
  // ranges in the table.
  const Case cases[] = {
      {0x0001, true},   {0x0020, true},   {0x007E, true},   {0x007F, false},
      {0x00A0, true},   {0x0377, true},   {0x0378, false},  {0x038C, true},
      {0x038D, false},  {0x200D, true},   {0xFE0F, true},   {0x20E3, true},
      {0x2705, true},   {0x274C, true},   {0x1F534, true},  {0x1F7E4, true},
      {0x1F7E5, false}, {0x4E2D, false},  {0x1F640, true},  {0x1F641, false},
      {0x1F600, true},  {0x20AC, true},   {0x2192, true},   {0x10FFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasPDFGlyph(c.c), c.has) << fmt::format("U+{:04X}", static_cast<uint32_t>(c.c));
}

TEST(ZnxTemplateNames, FixedSetBuiltOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> hits = 0;
  // Eight threads ask at once, so the set's one-time construction runs under contention; each must
  // still see a match.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { hits += isTemplateFieldName("uhrzeit") ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits, 8);
  for (const char* name : {"anlass", "bereich", "datum", "event_kinds", "kennung", "titel",
                           "title", "version", "teilnehmende", "lizenz"})
    EXPECT_TRUE(isTemplateFieldName(name)) << name;
  // Names are compared exactly: a capitalised spelling and the empty name are not in the set.
  for (const char* name : {"Titel", "autor", ""}) EXPECT_FALSE(isTemplateFieldName(name)) << name;
}

}  // namespace

namespace {

// Concatenates `piece` `times` times, reserving the final size first.
std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The whole analysis on inputs built to find rescanning or deep recursion;
// the time they take is measured in bench/znx_bench.cpp.
TEST(ZnxAnalyzeHostile, LargeAndBrokenInputsGiveSaneResults) {
  struct Case {
    const char* name;
    std::string text;
    std::string expectCode;  // a finding that must be there, or empty
    size_t atLeast;          // how many of it
  };
  std::string invalid;
  // Bytes 0x80 to 0xBF are continuation bytes with no lead byte, so none of this is valid UTF-8.
  for (int i = 0; i < 100'000; ++i) invalid += static_cast<char>(0x80 + i % 64);
  // Every case starts with a field so that the text is detected; where a code is named, at least
  // `atLeast` findings of it are required, e.g. one per unclosed hint opener.
  const Case cases[] = {
      {"openers without bracket", repeated("[@", 100'000), "field-unclosed", 1},
      {"backtick runs that never close", "[@#x]\n" + [] {
         std::string s;
         for (int i = 0; i < 100'000; ++i) s += std::string(1 + i % 7, '`') + "a ";
         return s;
       }(), "", 0},
      {"comment openers without close", "[@#x]\n" + repeated("<!--! ", 100'000), "hint-unclosed",
       100'000},
      {"one line of a megabyte", "[@#x] " + repeated("Wort ", 200'000), "", 0},
      {"nested list markers", "[@#x]\n" + repeated("- ", 50'000) + "tief\n", "", 0},
      {"invalid bytes", "[@#x]\n" + invalid, "", 0},
      {"front matter of a megabyte", "---\n" + [] {
         std::string s;
         // About one mebibyte of distinct keys k0, k1, … around 100000 lines, each an unknown key,
         // so 50000 findings is a safe lower bound.
         for (int i = 0; s.size() < (1u << 20); ++i) s += "k" + std::to_string(i) + ": v\n";
         return s;
       }() + "---\n[@#x]\n", "frontmatter-unknown-key", 50'000},
      {"table of 5,000 columns", "[@#x]\n\n|" + repeated(" a |", 5000) + "\n|" +
                                     repeated("---|", 5000) + "\n|" + repeated(" b |", 5000) +
                                     "\n",
       "", 0},
      {"variable openers without close", "[@#x]\n" + repeated("{{a ", 100'000), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a = Analyze(c.text);
    EXPECT_TRUE(a.detected);
    size_t count = 0;
    for (const Diagnostic& d : a.diagnostics) {
      EXPECT_GE(d.line, 1);
      EXPECT_GE(d.col, 1);
      if (d.code == c.expectCode) ++count;
    }
    if (!c.expectCode.empty()) {
      EXPECT_GE(count, c.atLeast);
    }
    // The replace handler lets dump write invalid bytes from the input instead of throwing on
    // them.
    EXPECT_FALSE(a.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
  }
}

}  // namespace
