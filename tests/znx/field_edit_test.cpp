/*
 * Tests the field editing helpers. FormatField turns a FieldSpec into field markup or a German
 * error, MaskFieldValue escapes a value for that markup, FieldAt finds the field under a line and
 * column, and FillFields writes values into the fields of a text. Several cases feed the written
 * markup back through ExtractFields, so the writer and the scanner must agree on escaping and on
 * where a value sits.
 */
#include "znx/field_edit.h"

#include <gtest/gtest.h>

#include "znx/fields.h"

namespace tarnwick::znx {
namespace {

// Builds a FieldSpec with only kind and name set. The other members keep their defaults unless a
// case changes them through the with lambda.
FieldSpec spec(std::string kind, std::string name) {
  FieldSpec s;
  s.kind = std::move(kind);
  s.name = std::move(name);
  return s;
}

TEST(FormatField, WritesEachKind) {
  struct Case {
    const char* what;
    FieldSpec spec;
    std::string want;
  };
  // Takes the spec by value, applies the mutating lambda to that copy and returns it, so a case
  // can set a few members inline in a constant array.
  auto with = [](FieldSpec s, auto change) {
    change(s);
    return s;
  };
  // A value sits after two leading underscores and is padded with underscores up to chars. With
  // chars 18, "Kühlraum A" is 10 characters (ü counts once), giving 2 + 10 + 6 = 18. When the
  // value is longer than chars, two underscores still follow it. Multi-line rows default to 40
  // underscores and grow in number to hold every value line, with CRLF splitting like LF. Pattern
  // values and roles get backslashes before punctuation.
  const Case cases[] = {
      {"empty text line", with(spec("text", "ort"), [](auto& s) { s.chars = 30; }),
       "[@#ort " + std::string(30, '_') + "]"},
      {"text with value", with(spec("text", "ort"), [](auto& s) { s.chars = 18; s.value = "Kühlraum A"; }),
       "[@#ort __Kühlraum A______]"},
      {"value longer than width keeps two underscores",
       with(spec("text", "a"), [](auto& s) { s.chars = 4; s.value = "abcdef"; }), "[@#a __abcdef__]"},
      {"empty kind is text of 20", spec("", "a"), "[@#a " + std::string(20, '_') + "]"},
      {"pattern with value",
       with(spec("pattern", "stichtag"), [](auto& s) { s.pattern = "TT.MM.JJJJ"; s.value = "01.01.2027"; }),
       "[@#stichtag TT.MM.JJJJ=01\\.01\\.2027]"},
      {"pattern characters masked", with(spec("pattern", "p"), [](auto& s) { s.pattern = "a=b|c"; }),
       "[@#p a\\=b\\|c]"},
      {"unnamed unticked box", spec("check", ""), "[@]"},
      {"named ticked box", with(spec("check", "erledigt"), [](auto& s) { s.checked = true; }),
       "[@#erledigt x]"},
      {"multi-line defaults", with(spec("multiline", "m"), [](auto& s) { s.rows = 3; }),
       "[@#m " + std::string(40, '_') + "\n" + std::string(40, '_') + "\n" + std::string(40, '_') + "]"},
      {"multi-line to page end", with(spec("multiline", ""), [](auto& s) { s.rows = 1; s.chars = 4; s.fillPage = true; }),
       "[@____\n…]"},
      {"multi-line with more value lines than rows",
       with(spec("multiline", "m"), [](auto& s) { s.rows = 1; s.chars = 6; s.value = "a\r\nb"; }),
       "[@#m __a___\n__b___]"},
      {"signature", with(spec("signature", "sig"), [](auto& s) { s.role = "QM-Leitung"; }),
       "[@#sig Unterschrift: QM\\-Leitung]"},
      {"tooltip joined into one line",
       with(spec("check", "a"), [](auto& s) { s.tooltip = "z. B.\n  Kühlraum A"; }),
       "[@#a] <!--* z. B. Kühlraum A -->"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = FormatField(c.spec);
    // r.error() is read only when the assertion fails, that is, when r holds an error.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
}

TEST(FormatField, RefusesWithTheGermanMessages) {
  auto with = [](FieldSpec s, auto change) {
    change(s);
    return s;
  };
  struct Case {
    FieldSpec spec;
    std::string message;
  };
  // Written names allow only ASCII letters, digits, '-' and '_'. A pattern must contain no
  // underscore and have at most 40 characters. A default may not be longer than its pattern:
  // "12:30:45" has 8 characters against the 5 of HH:MM.
  const Case cases[] = {
      {spec("text", "größe"),
       "Feldname \"größe\": nur Buchstaben a–z, Ziffern, `-` und `_` (keine Umlaute, kein Punkt)."},
      {spec("text", "a.b"),
       "Feldname \"a.b\": nur Buchstaben a–z, Ziffern, `-` und `_` (keine Umlaute, kein Punkt)."},
      {spec("choice", "a"), "Unbekannte Feldart \"choice\"."},
      {spec("pattern", "a"), "Muster fehlt (z. B. TT.MM.JJJJ oder HH:MM)."},
      {with(spec("pattern", "a"), [](auto& s) { s.pattern = "__.__"; }),
       "Ein Muster enthält kein `_` (das wäre eine Linie)."},
      {with(spec("pattern", "a"), [](auto& s) { s.pattern = std::string(41, 'X'); }),
       "Das Muster ist länger als 40 Zeichen."},
      {with(spec("pattern", "a"), [](auto& s) { s.pattern = "HH:MM"; s.value = "12:30:45"; }),
       "Die Vorgabe ist länger als das Muster (5 Zeichen)."},
      {with(spec("check", "a"), [](auto& s) { s.tooltip = "a --> b"; }),
       "Der Tooltip darf kein `-->` enthalten."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = FormatField(c.spec);
    // *r is streamed only when FormatField succeeded where it should have refused, so the
    // unexpected markup appears in the failure.
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(FormatField, WhatItWritesTheScannerReadsBack) {
  // FormatField writes the role escaped as QM\-Leitung, and ExtractFields must return it without
  // the backslash.
  FieldSpec s = spec("signature", "sig");
  s.role = "QM-Leitung";
  auto sig = FormatField(s);
  ASSERT_TRUE(sig);
  auto scan = ExtractFields(*sig);
  ASSERT_EQ(scan.fields.size(), 1u);
  EXPECT_EQ(scan.fields[0].role, "QM-Leitung");

  FieldSpec t = spec("text", "v");
  // The value holds the bracket, backslash and pipe that the markup itself uses. Reading it back
  // unchanged shows that each is escaped on write and unescaped on scan.
  t.value = "a]b\\c|d";
  t.chars = 20;
  auto text = FormatField(t);
  ASSERT_TRUE(text);
  scan = ExtractFields(*text);
  ASSERT_EQ(scan.fields.size(), 1u) << *text;
  EXPECT_EQ(scan.fields[0].value, "a]b\\c|d");
}

TEST(MaskFieldValue, EscapesReplacesAndBlanks) {
  // Symbols are first replaced by plain text (⇒ by =>, … by three dots, ∈ by in, ∅ by Ø), then
  // punctuation such as ':', '=', '>' and '.' gets a backslash. A tab, a line feed and DEL each
  // become one space.
  EXPECT_EQ(MaskFieldValue("12:30"), "12\\:30");
  EXPECT_EQ(MaskFieldValue("a⇒b"), "a\\=\\>b");
  EXPECT_EQ(MaskFieldValue("\t"), " ");
  EXPECT_EQ(MaskFieldValue("∅ … ∈"), "Ø \\.\\.\\. in");
  EXPECT_EQ(MaskFieldValue("a\nb\x7f" "c"), "a b c");
}

TEST(FieldAt, FindsTheFieldWithItsTooltip) {
  const std::string text = "Ort: [@#ort ____] <!--* Raum -->\nnext [@#b]";
  struct Case {
    int64_t line, col;
    bool ok;
  };
  const Case cases[] = {
      {1, 1, false}, {1, 6, true},  {1, 17, true}, {1, 18, true}, {1, 25, true},
      {1, 33, true}, {2, 1, false}, {2, 6, true}, {2, 10, true}, {3, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.col));
    EXPECT_EQ(FieldAt(text, c.line, c.col).ok, c.ok);
  }
  FieldEdit e = FieldAt(text, 1, 20);
  EXPECT_EQ(e.spec.name, "ort");
  EXPECT_EQ(e.spec.tooltip, "Raum");
  EXPECT_EQ(e.spec.kind, "text");
  // chars comes from the four underscores of the field's line.
  EXPECT_EQ(e.spec.chars, 4);
  EXPECT_EQ(e.line, 1);
  EXPECT_EQ(e.col, 6);
  EXPECT_EQ(e.endLine, 1);
  // endCol 33 lies one past the comment's '>', so the reported range takes in the field and its
  // tooltip together.
  EXPECT_EQ(e.endCol, 33);
  // Without a tooltip the field ends at its `]`, and its tooltip stays empty.
  FieldEdit b = FieldAt(text, 2, 6);
  // Only kind and name appear here; they are written even when empty, as the default FieldEdit
  // below shows.
  EXPECT_EQ(b.spec.toJson().dump(), R"({"kind":"check","name":"b"})");
  EXPECT_EQ(FieldEdit{}.toJson().dump(),
            R"({"ok":false,"spec":{"kind":"","name":""},"line":0,"col":0,"endLine":0,"endCol":0})");
}

TEST(FillFields, WritesValuesKeepingWidths) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> values;
    std::string want;
    std::vector<std::string> filled;
  };
  const std::string line30(30, '_');
  // Checks accept "Ja" to tick and "nein" to untick. Several value lines go into one row joined by
  // a space, or one per row when there are rows; extra rows stay blank and missing rows are added.
  // A row never ends with fewer than two underscores, so "x" in "____" becomes "__x__", 5 wide. A
  // blank value removes a pattern's default. Signatures are left alone and are not listed in
  // filled.
  const Case cases[] = {
      {"text", "[@#ort " + line30 + "]", {{"ort", "Kühlraum A"}},
       "[@#ort __Kühlraum A" + std::string(18, '_') + "]", {"ort"}},
      {"tick", "[@#erledigt]", {{"erledigt", "Ja"}}, "[@#erledigt x]", {"erledigt"}},
      {"untick", "[@#erledigt x]", {{"erledigt", "nein"}}, "[@#erledigt]", {"erledigt"}},
      {"two lines into one", "[@#a ______]", {{"a", "x\ny"}}, "[@#a __x y__]", {"a"}},
      {"two lines into three", "[@#a ____\n____\n____]", {{"a", "x\ny"}},
       "[@#a __x__\n__y__\n____]", {"a"}},
      {"four lines into three", "[@#a ____\n____\n____]", {{"a", "1\n2\n3\n4"}},
       "[@#a __1__\n__2__\n__3__\n__4__]", {"a"}},
      {"pattern, empty value drops the default", "[@#d TT.MM.JJJJ=01\\.01\\.2027]", {{"d", " "}},
       "[@#d TT.MM.JJJJ]", {"d"}},
      {"pattern with value", "[@#d HH:MM]", {{"d", "12:30"}}, "[@#d HH:MM=12\\:30]", {"d"}},
      {"hostile value", "[@#v ____]", {{"v", "a]b\\c|d\ne"}}, "[@#v __a\\]b\\\\c\\|d e__]", {"v"}},
      {"signature and unvalued fields stay", "[@#s Unterschrift: QM] [@#t ____]", {{"s", "x"}},
       "[@#s Unterschrift: QM] [@#t ____]", {}},
      {"unnamed field by generated name", "[@ ____] [@]", {{"feld_1", "a"}}, "[@ __a__] [@]", {"feld_1"}},
      {"tooltip stays", "[@#a ____] <!--* t -->", {{"a", "b"}}, "[@#a __b__] <!--* t -->", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FillResult r = FillFields(c.text, c.values);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.filled, c.filled);
    // What was written is a field again, with the value read back.
    if (c.filled.size() == 1 && c.values.begin()->first == "v") {
      auto scan = ExtractFields(r.text);
      ASSERT_EQ(scan.fields.size(), 1u);
      EXPECT_EQ(scan.fields[0].value, "a]b\\c|d e");
    }
  }
}

}  // namespace
}  // namespace tarnwick::znx
