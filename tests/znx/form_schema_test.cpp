/*
 * Checks FormSchema, which turns a text with [@#name ...] markers into FormField records, on one
 * long mixed text. Each field's label comes from the text around it: a bold label before it, the
 * text after it, the line before a blank line, a parent list item, or a table column header with a
 * row key. Each field also gets its section and group. Smaller tests cover a row number as label,
 * the JSON record with a tooltip, and the plainText, shortLabel and tableCells helpers.
 */
#include "znx/form_schema.h"

#include <gtest/gtest.h>

namespace tarnwick::znx {
namespace {

// Returns the first field with the name, or nullptr, so the caller's ASSERT_NE stops before any
// dereference.
const FormField* byName(const std::vector<FormField>& fields, std::string_view name) {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(FormSchema, LabelsFromTheTextAroundEachField) {
  const std::string text =
      "# Formblatt\n"
      "## Erfassung\n"
      "* **Datum:** [@#datum TT.MM.JJJJ]\n"
      "**Datum:** [@#d TT.MM.JJJJ] **Uhrzeit:** [@#u HH:MM]\n"
      "* [@#geprueft x] Sichtprüfung durchgeführt\n"
      "* [@#lang] " + std::string(70, 'a') + "\n"
      "Beschreibung\n"
      "\n"
      "[@#vorfall ____]\n"
      "[@#unter ____]\n"
      "- Gruppe\n"
      "  - [@#a]\n"
      "```\n"
      "# not a section\n"
      "```\n"
      "[@#sig Unterschrift: QM-Leitung]\n"
      "## Maßnahmen\n"
      "| Maßnahme | Verantwortlich | Frist |\n"
      "| --- | --- | --- |\n"
      "| [@#m1 ____] | [@#v1 ____] | x |\n"
      "| Reinigung | [@#v2 ____] | x |\n"
      "| | | |\n"
      "|  | [@#n ____] |\n";
  auto fields = FormSchema(text);
  struct Case {
    const char* name;
    const char* label;
    const char* section;
    const char* group;
  };
  // 'd' and 'u' share a line, and each takes the bold label just before it. 'geprueft' has none
  // before it, so it takes the text after. 'unter' follows another field directly and gets no
  // label. 'sig' keeps only the part after the colon. A table row keyed by a field is numbered
  // (1), and one keyed by text uses that text (Reinigung). The '# not a section' line inside the
  // fence starts no section.
  const Case cases[] = {
      {"datum", "Datum", "Erfassung", ""},
      {"d", "Datum", "Erfassung", ""},
      {"u", "Uhrzeit", "Erfassung", ""},
      {"geprueft", "Sichtprüfung durchgeführt", "Erfassung", ""},
      {"vorfall", "Beschreibung", "Erfassung", ""},
      {"unter", "", "Erfassung", ""},
      {"a", "Gruppe", "Erfassung", "Gruppe"},
      {"sig", "QM-Leitung", "Erfassung", ""},
      {"m1", "Maßnahme (1)", "Maßnahmen", ""},
      {"v1", "Verantwortlich (1)", "Maßnahmen", ""},
      {"v2", "Verantwortlich (Reinigung)", "Maßnahmen", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FormField* f = byName(fields, c.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->label, c.label);
    EXPECT_EQ(f->section, c.section);
    EXPECT_EQ(f->group, c.group);
  }
  const FormField* lang = byName(fields, "lang");
  ASSERT_NE(lang, nullptr);
  // The 70-character label is cut to 59 characters plus an ellipsis.
  EXPECT_EQ(lang->label, std::string(59, 'a') + "…");
  EXPECT_EQ(byName(fields, "geprueft")->value, "x");
  // The field written as [@#geprueft x] keeps x as its value with 0 rows, while datum's pattern is
  // the text after its name.
  EXPECT_EQ(byName(fields, "geprueft")->rows, 0);
  EXPECT_EQ(byName(fields, "datum")->pattern, "TT.MM.JJJJ");
  // Lines count from 1, and datum's marker is on the third line of the text.
  EXPECT_EQ(byName(fields, "datum")->line, 3);
}

TEST(FormSchema, EmptyHeaderCellGivesTheRowNumber) {
  // The header cell over the key column is empty, so the label is the body row number: the field
  // sits in row 2, after the x row.
  auto fields = FormSchema("| | b |\n|---|---|\n| x | y |\n| [@#f ____] | z |\n");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].label, "2");
}

TEST(FormSchema, RecordForThePage) {
  auto fields = FormSchema("[@#ort ____] <!--* Raum -->\n");
  ASSERT_EQ(fields.size(), 1u);
  // The <!--* --> comment after the field becomes its tooltip. chars is 4, the number of
  // underscores. The dump must keep this exact key order.
  EXPECT_EQ(fields[0].toJson().dump(),
            R"({"name":"ort","named":true,"kind":"text","label":"","tooltip":"Raum","chars":4,)"
            R"("rows":1,"prefill":true,"value":"","line":1})");
  // A text without fields serializes to an empty array.
  EXPECT_EQ(toJson(FormSchema("no fields")).dump(), "[]");
}

TEST(LabelHelpers, PlainShortAndCells) {
  // Bold, backticks and the HTML comment are dropped, the escaped colon is kept, and the trailing
  // colon and blanks are trimmed.
  EXPECT_EQ(plainText("**Fett** und `code` <!-- x --> a\\:b:  "), "Fett und code a:b");
  EXPECT_EQ(shortLabel("Name: Vorname"), "Name");
  // A colon at the very start does not cut, so the cut falls at the period.
  EXPECT_EQ(shortLabel(":x. y"), ":x");
  // Cells split only on unescaped bars; the blanks inside a cell and the escaped bar stay, and the
  // outer bars are dropped.
  EXPECT_EQ(tableCells("| a | b\\|c |"), (std::vector<std::string>{" a ", " b\\|c "}));
}

}  // namespace
}  // namespace tarnwick::znx
