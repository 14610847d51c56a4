/*
 * Tests ExtractFields, the scanner that finds "[@ ... ]" form fields in Markdown text and reports
 * fields, errors and comment hints, together with the unescape and preset helpers used on field
 * bodies. The cases cover how a body decides kind, size, pattern and default, the code and
 * position of each fault, and generated names for unnamed fields in each section. They also cover
 * tooltips taken from a following comment, and the fences, code spans, comments and escapes that
 * hide a field. Positions are checked both as line and character column and as byte offsets.
 */
#include "znx/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "znx/field_body.h"

using tarnwick::znx::ExtractFields;
using tarnwick::znx::Field;
using tarnwick::znx::FieldKind;
using tarnwick::znx::kindName;
using tarnwick::znx::preset;
using tarnwick::znx::ScanResult;
using tarnwick::znx::unescape;

namespace {

// Builds a line of n underscores; its length becomes the chars of a text field.
std::string underscores(size_t n) { return std::string(n, '_'); }

// Collects field names in scan order, so one assertion compares the whole sequence.
std::vector<std::string> names(const ScanResult& r) {
  std::vector<std::string> out;
  for (const Field& f : r.fields) out.push_back(f.name);
  return out;
}

// Collects error codes in the order the scanner reported them.
std::vector<std::string> codes(const ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.errors) out.push_back(e.code);
  return out;
}

// What a field's text makes of it; the field stands alone in the document.
TEST(ZnxFieldKinds, FieldTextDecidesKindSizePatternAndDefault) {
  // Defaults for checked, fillPage and role let most cases stop after tooltip.
  struct Case {
    std::string text;
    FieldKind kind;
    std::string name;
    int64_t chars;
    int64_t rows;
    std::string value;
    std::string pattern;
    std::string tooltip;
    bool checked = false;
    bool fillPage = false;
    std::string role = "";
  };
  const std::string line70 = underscores(70);
  // A body of underscores is a text line as wide as the line. A short body without underscores is
  // a pattern that sets chars to its length and also serves as tooltip, and "=..." after it is an
  // escaped default. An empty or blank body, or a lone x or X, is a check box, ticked by the x. An
  // ellipsis or three dots means fill to the page end. In "[@#v ___Wert\\__]" the escaped
  // underscore counts once, giving 3 + 4 + 1 + 1 = 9 and the value "Wert_". Because "a_b=c"
  // contains an underscore it is a line with a value, not a pattern.
  const Case cases[] = {
      {"[@#ort " + underscores(30) + "]", FieldKind::text, "ort", 30, 1, "", "", ""},
      {"[@#datum TT.MM.JJJJ]", FieldKind::text, "datum", 10, 1, "", "TT.MM.JJJJ", "TT.MM.JJJJ"},
      {"[@#uhrzeit HH:MM]", FieldKind::text, "uhrzeit", 5, 1, "", "HH:MM", "HH:MM"},
      {"[@#stichtag TT.MM.JJJJ=01\\.01\\.2027]", FieldKind::text, "stichtag", 10, 1, "01.01.2027",
       "TT.MM.JJJJ", "TT.MM.JJJJ"},
      {"[@#erledigt]", FieldKind::check, "erledigt", 0, 1, "", "", ""},
      {"[@#x ]", FieldKind::check, "x", 0, 1, "", "", ""},
      {"[@]", FieldKind::check, "feld_1", 0, 1, "", "", ""},
      {"[@#y x]", FieldKind::check, "y", 0, 1, "", "", "", true},
      {"[@ X ]", FieldKind::check, "feld_1", 0, 1, "", "", "", true},
      {"[@#qm Unterschrift: Leitung QM]", FieldKind::signature, "qm", 0, 1, "", "", "Leitung QM",
       false, false, "Leitung QM"},
      {"[@#p SIGNATURE:  Prüfer\\:in ]", FieldKind::signature, "p", 0, 1, "", "", "Prüfer:in",
       false, false, "Prüfer:in"},
      {"[@#rest …]", FieldKind::multiline, "rest", 0, 1, "", "", "", false, true},
      {"[@#rest ...]", FieldKind::multiline, "rest", 0, 1, "", "", "", false, true},
      {"[@#k ____Kühlraum A____]", FieldKind::text, "k", 18, 1, "Kühlraum A", "", ""},
      {"[@#v ___Wert\\__]", FieldKind::text, "v", 9, 1, "Wert_", "", ""},
      {"[@#a ___\n]", FieldKind::text, "a", 3, 1, "", "", ""},
      {"[@Ja\\|Nein]", FieldKind::text, "feld_1", 7, 1, "", "Ja|Nein", "Ja|Nein"},
      {"[@#Größe ____]", FieldKind::text, "Größe", 4, 1, "", "", ""},
      {"[@#q =5]", FieldKind::text, "q", 2, 1, "", "=5", "=5"},
      {"[@#r a_b=c]", FieldKind::text, "r", 5, 1, "a_b=c", "", ""},
      {"[@#w " + std::string(40, 'W') + "]", FieldKind::text, "w", 40, 1, "", std::string(40, 'W'),
       std::string(40, 'W')},
      {"[@#vorfall\n" + line70 + "\n" + line70 + "\n" + line70 + "]", FieldKind::multiline,
       "vorfall", 70, 3, "", "", ""},
      {"[@#vorfall\n" + line70 + "\n" + line70 + "\n" + line70 + "\n…]", FieldKind::multiline,
       "vorfall", 70, 3, "", "", "", false, true},
      {"[@#m ___ a\n___\n___ c\n____]", FieldKind::multiline, "m", 5, 4, "a\n\nc", "", ""},
      {"[@#notiz\r\n___\r\n___]", FieldKind::multiline, "notiz", 3, 3, "", "", ""},
      {"[@#n ...\n...]", FieldKind::multiline, "n", 3, 1, "...", "", "", false, true},
  };
  // In the multi-line cases rows count the body lines, and chars takes the longest line: "___ a"
  // gives 5 against "____". A final ellipsis line or a trailing line feed adds no row, and the row
  // values are joined by line feeds without the trailing empty one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScanResult r = ExtractFields(c.text);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].code;
    ASSERT_EQ(r.fields.size(), 1u);
    const Field& f = r.fields[0];
    EXPECT_EQ(kindName(f.kind), kindName(c.kind));
    EXPECT_EQ(f.name, c.name);
    // A name counts as written exactly when it lacks the feld_ prefix of generated names.
    EXPECT_EQ(f.named, c.name.find("feld_") == std::string::npos);
    EXPECT_EQ(f.chars, c.chars);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.pattern, c.pattern);
    EXPECT_EQ(f.tooltip, c.tooltip);
    EXPECT_EQ(f.checked, c.checked);
    EXPECT_EQ(f.fillPage, c.fillPage);
    EXPECT_EQ(f.role, c.role);
    // Each field stands alone, so offset 0 and an end equal to the text size show that the span
    // covers the whole markup, line feeds included.
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.end, static_cast<int64_t>(c.text.size()));
  }
}

TEST(ZnxFieldErrors, EachFaultHasItsCodeAndMessageAtTheOpeningBracket) {
  struct Case {
    std::string text;
    std::string code;
    int64_t line, col;
    std::string message;
  };
  // Columns count characters, not bytes. "# Titel " has 8, so the field starts at column 9. In
  // "Größe: [@#a x] [@#a]", ö and ß take one column each, which places the duplicate at column 16.
  // A case with an empty message checks only code and position. The scanner shows an invalid byte
  // in a name escaped in the message.
  const Case cases[] = {
      {"# Titel [@#x ___]", "field-in-heading", 1, 9,
       "Formularfelder sind in Überschriften nicht erlaubt (das Inhaltsverzeichnis würde sie "
       "wiederholen)."},
      {"Text\n\n  [@#x ___", "field-unclosed", 3, 3, "`[@` ohne schließendes `]`."},
      {"[@#a ___\n\n___]", "field-blank-line", 1, 1,
       "Das Feld läuft über eine Leerzeile; erst mit `]` schließen."},
      {"[@#a ___\n \t\n___]", "field-blank-line", 1, 1, ""},
      {"[@#x ___\n\nAbsatz viel später ]", "field-blank-line", 1, 1, ""},
      {"x [@Ja|Nein]", "field-choice", 1, 3,
       "Auswahllisten (`[@Ja|Nein]`) gibt es noch nicht; `\\|` schreibt ein `|` im Wert."},
      {"[@#feld.name ___]", "field-name", 1, 1,
       "Feldname \"feld.name\": nur Buchstaben, Ziffern, `-` und `_` (kein `.`, er trennt Ebenen "
       "in PDF-Feldnamen)."},
      {"[@# ___]", "field-name", 1, 1,
       "Feldname \"\": nur Buchstaben, Ziffern, `-` und `_` (kein `.`, er trennt Ebenen in "
       "PDF-Feldnamen)."},
      {"[@#a\xff ___]", "field-name", 1, 1,
       "Feldname \"a\\xff\": nur Buchstaben, Ziffern, `-` und `_` (kein `.`, er trennt Ebenen in "
       "PDF-Feldnamen)."},
      {"[@#d HH:MM=12:30:45]", "field-preset-too-long", 1, 1,
       "Vorgabewert \"12:30:45\" ist länger als sein Muster `HH:MM` (5 Zeichen)."},
      {"[@Bitte hier den Namen und die Abteilung eintragen]", "field-not-a-field", 1, 1,
       "`[@Bitte hier den Namen und die Abteilung eintragen]` ist weder eine Linie aus `_` noch "
       "ein kurzes Muster wie `[@HH:MM]`."},
      {"Größe: [@#a x] [@#a]", "field-duplicate", 1, 16, "Feldname `a` kommt zweimal vor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScanResult r = ExtractFields(c.text);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].line, c.line);
    EXPECT_EQ(r.errors[0].col, c.col);
    if (!c.message.empty()) {
      EXPECT_EQ(r.errors[0].message, c.message);
    }
    // Only the duplicate keeps a field, the first "a"; every other fault drops its field.
    EXPECT_EQ(r.fields.size(), c.code == "field-duplicate" ? 1u : 0u);
  }
}

TEST(ZnxFieldErrors, ScanningGoesOnBehindTheFault) {
  // Unclosed and in-heading skip only "[@", so the rest is scanned as text;
  // the other errors skip the whole field.
  ScanResult r = ExtractFields("## Kopf [@#h [@#in]\n[@#a|b] [@#ok]\n[@#zu ___");
  // Skipping only the "[@" of [@#h lets the scan meet [@#in] on the same heading line, which gives
  // the second in-heading error. [@#a|b] is a choice, [@#ok] is kept, and [@#zu ___ runs to the
  // end of the text.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"field-in-heading", "field-in-heading",
                                                "field-choice", "field-unclosed"}));
  EXPECT_EQ(names(r), (std::vector<std::string>{"ok"}));
}

TEST(ZnxFieldNames, UnnamedFieldsCountPerSection) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> fields;
    std::vector<std::string> errors;
  };
  const std::string tooLong = "[@" + std::string(41, 'W') + "]";
  // A generated name is the section heading's slug, or feld before any heading and after a heading
  // without a slug, followed by a counter that restarts with each section. A heading after a tab
  // still opens a section. A written feld_1 collides with the generated one. A rejected duplicate
  // still advances the counter, so the next field is feld_2, but a field rejected by its text does
  // not. Names compare exactly, so Ort and ort differ.
  const Case cases[] = {
      {"sections restart the count",
       "[@]\n## Maßnahmen\n[@] [@]\n## Nächste Schritte\n[@]",
       {"feld_1", "maßnahmen_1", "maßnahmen_2", "nächste-schritte_1"},
       {}},
      {"heading after a tab", "\t## Abschnitt\n[@]", {"abschnitt_1"}, {}},
      {"heading without slug", "## !!!\n[@]", {"feld_1"}, {}},
      {"written name takes a generated one", "[@#feld_1 x]\n[@]", {"feld_1"}, {"field-duplicate"}},
      {"a rejected duplicate still counts",
       "[@#feld_1]\n[@]\n[@]",
       {"feld_1", "feld_2"},
       {"field-duplicate"}},
      {"a field rejected by its text does not count",
       tooLong + "\n[@]",
       {"feld_1"},
       {"field-not-a-field"}},
      {"exact comparison", "[@#Ort] [@#ort]", {"Ort", "ort"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = ExtractFields(c.text);
    EXPECT_EQ(names(r), c.fields);
    EXPECT_EQ(codes(r), c.errors);
  }
}

TEST(ZnxFieldTooltips, CommentRightAfterTheFieldBecomesItsTooltip) {
  const std::string ort = "[@#ort " + underscores(30) + "]";
  // The tooltip's line break and indentation collapse to single spaces.
  const std::string text = ort + " <!--* Zone ›\n   Gerät › Probe -->";
  ScanResult r = ExtractFields(text);
  ASSERT_EQ(r.fields.size(), 1u);
  EXPECT_EQ(r.fields[0].tooltip, "Zone › Gerät › Probe");
  EXPECT_EQ(r.fields[0].chars, 30);
  // The field ends at its ']'; the comment is reported separately as a hint.
  EXPECT_EQ(r.fields[0].end, static_cast<int64_t>(ort.size()));
  ASSERT_EQ(r.hints.size(), 1u);
  EXPECT_EQ(r.hints[0].kind, "tooltip");
  EXPECT_EQ(r.hints[0].offset, static_cast<int64_t>(ort.size() + 1));
  EXPECT_EQ(r.hints[0].end, static_cast<int64_t>(text.size()));
  EXPECT_EQ(r.hints[0].line, 1);
  EXPECT_EQ(r.hints[0].col, 40);
  EXPECT_EQ(r.hints[0].endLine, 2);
  EXPECT_EQ(r.hints[0].endCol, 21);

  struct Case {
    const char* name;
    std::string text;
    std::string tooltip;
    std::vector<std::string> hints;
  };
  // Only a "<!--*" comment on the field's line right after it, even after a tab, becomes the
  // tooltip, and an empty one leaves the pattern in place. An unclosed one, or one on the next
  // line, is still reported as a tooltip hint but not attached. "<!--!" gives a fill hint and a
  // plain comment gives no hint.
  const Case cases[] = {
      {"replaces the pattern",
       "[@#d TT.MM.JJJJ]\t<!--* Datum der Probe -->",
       "Datum der Probe",
       {"tooltip"}},
      {"an empty one keeps the pattern", "[@#d TT.MM.JJJJ] <!--*  -->", "TT.MM.JJJJ", {"tooltip"}},
      {"unclosed is no tooltip", "[@#x]<!--* Tipp", "", {"tooltip"}},
      {"a fill tip is no tooltip", "[@#x] <!--! Hinweis -->", "", {"fill-hint"}},
      {"only on the same line", "[@#x]\n<!--* Tipp -->", "", {"tooltip"}},
      {"plain comment", "[@#x] <!-- Tipp -->", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult rc = ExtractFields(c.text);
    ASSERT_EQ(rc.fields.size(), 1u);
    EXPECT_EQ(rc.fields[0].tooltip, c.tooltip);
    std::vector<std::string> kinds;
    for (const auto& h : rc.hints) kinds.push_back(h.kind);
    EXPECT_EQ(kinds, c.hints);
  }

  // A rejected field keeps its comment as one hint; scanning goes on after it.
  ScanResult dup = ExtractFields("[@#a] [@#a] <!--* t --> [@#b]");
  EXPECT_EQ(names(dup), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dup.hints.size(), 1u);
}

TEST(ZnxFieldScanner, FencesCodeSpansCommentsAndEscapesHideFields) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> fields;
  };
  // A fence closes only with a run of its own character at least as long, which may be indented
  // and carry text; a blank line does not close it. Code spans pair backtick runs of equal length,
  // even across blank lines. An opener with no match hides nothing, so both fields survive in "``
  // [@#a]` [@#b]". A field followed by "(" is link text and is dropped.
  const Case cases[] = {
      {"backtick fence", "```\n[@#a]\n```\n[@#b]", {"b"}},
      {"tilde fence after a tab, longer closing run with text",
       "\t~~~~\n[@#a]\n ~~~~~ zu\n[@#b]",
       {"b"}},
      {"shorter run does not close", "````\n[@#a]\n```\n[@#b]", {}},
      {"fence after four spaces", "    ```\n[@#a]\n```\n[@#b]", {"b"}},
      {"blank line does not close", "```\n\n[@#a]\n\n```\n[@#b]", {"b"}},
      {"code span", "`[@#a]` [@#b]", {"b"}},
      {"code span over paragraphs", "`a\n\n[@#a]\nb` [@#b]", {"b"}},
      {"closing run inside a longer run; its rest opens anew", "`` [@#a] ````[@#b]", {"b"}},
      {"unmatched opener skips only itself", "`` [@#a]` [@#b]", {"a", "b"}},
      {"ever shorter runs never close", "x ```` [@#a] ``` [@#b] `` [@#c]", {"a", "b", "c"}},
      {"comment", "<!-- [@#a] --> [@#b]", {"b"}},
      {"comment opener is not its own closer", "<!--> [@#a] --> [@#b]", {"b"}},
      {"backslash", "\\[@#a] [@#b]", {"b"}},
      {"escaped backslash does not hide", "\\\\[@#a]", {"a"}},
      {"link text", "[@x](ziel) [@#b]", {"b"}},
      {"escaped bracket does not close", "[@#a x\\] y] [@#b]", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = ExtractFields(c.text);
    EXPECT_EQ(names(r), c.fields);
  }
  // The escaped bracket becomes part of the pattern without its backslash.
  EXPECT_EQ(ExtractFields("[@#a x\\] y]").fields.at(0).pattern, "x] y");
}

TEST(ZnxFieldScanner, BackslashBeforeLineFeedKeepsTheHeadingLine) {
  // The escaped line feed does not start a line, so the heading goes on.
  ScanResult r = ExtractFields("# Titel \\\n[@#x]");
  EXPECT_EQ(codes(r), (std::vector<std::string>{"field-in-heading"}));
  // Line numbers still advance at the escaped line feed; only the heading state carries over.
  EXPECT_EQ(r.errors[0].line, 2);
}

TEST(ZnxFieldScanner, HintsAndTheirSpans) {
  ScanResult r =
      ExtractFields("a <!--! Fülltipp\nzwei --> b <!-- x --> <!--* t -->\n<!--! offen [@#x]");
  // The three hints are the two-line fill hint, the tooltip, and an unclosed fill hint running to
  // the end of the text; "<!-- x -->" gives none. The [@#x] inside the open hint is hidden, so no
  // field is found.
  ASSERT_EQ(r.hints.size(), 3u);
  EXPECT_TRUE(r.fields.empty());
  EXPECT_EQ(r.hints[0].kind, "fill-hint");
  EXPECT_EQ(r.hints[0].line, 1);
  EXPECT_EQ(r.hints[0].col, 3);
  EXPECT_EQ(r.hints[0].endLine, 2);
  // endCol 9 is one past "zwei -->", which has 8 characters.
  EXPECT_EQ(r.hints[0].endCol, 9);
  EXPECT_EQ(r.hints[1].kind, "tooltip");
  EXPECT_EQ(r.hints[2].kind, "fill-hint");
  EXPECT_EQ(r.hints[2].line, 3);
  EXPECT_EQ(r.hints[2].endLine, 3);
  EXPECT_EQ(r.hints[2].endCol, 18);  // the end of the text
}

TEST(ZnxFieldScanner, PositionsCountCharactersAndLineFeeds) {
  ScanResult r = ExtractFields("Zeile\r\nzwei\nGröße: [@#x]\n\xff\xfe [@#y]");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0].line, 3);
  EXPECT_EQ(r.fields[0].col, 8);
  EXPECT_EQ(r.fields[0].offset, 21);
  EXPECT_EQ(r.fields[0].end, 26);
  EXPECT_EQ(r.fields[1].line, 4);
  EXPECT_EQ(r.fields[1].col, 4);
}

TEST(ZnxFieldText, UnescapeAndPreset) {
  struct Case {
    std::string_view in, want;
  };
  // A backslash is removed only before ASCII punctuation. Before a letter, before a non-ASCII
  // character or at the end of the text it stays.
  const Case unescaped[] = {
      {"01\\.01\\.2027", "01.01.2027"},
      {"a\\\\b", "a\\b"},
      {"\\a\\ä\\", "\\a\\ä\\"},
      {"\\|\\_\\*", "|_*"},
  };
  for (const Case& c : unescaped) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescape(c.in), c.want);
  }
  // preset trims surrounding spaces and underscores, keeps inner ones, and unescapes the rest, so
  // "\\*wichtig\\*" becomes "*wichtig*".
  const Case presets[] = {
      {"  ____Kühlraum A____ ", "Kühlraum A"},
      {"______", ""},
      {"__a_b__", "a_b"},
      {"___x\\__", "x_"},     // the backslash escaped the first trailing underscore
      {"___x\\\\__", "x\\"},  // an escaped backslash does not
      {"__ \\*wichtig\\* __", "*wichtig*"},
  };
  for (const Case& c : presets) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(preset(c.in), c.want);
  }
}

}  // namespace
