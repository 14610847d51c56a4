// The rule list that tools outside the editor show must say what the checks
// really report: every diagnostic of a varied set of documents has its rule,
// with the same severity and a message its templates produce.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>
#include <string>

#include "znx/analysis.h"
#include "znx/catalogue.h"

namespace tarnwick::znx {
namespace {

// A template as a pattern: each placeholder stands for any text.
std::string patternOf(std::string_view tmpl) {
  std::string out = "(?s)";
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      size_t j = i + 1;
      while (j < tmpl.size() && (tmpl[j] == '0' || (tmpl[j] >= '1' && tmpl[j] <= '9'))) ++j;
      if (j < tmpl.size() && std::string_view("sqdcXw").find(tmpl[j]) != std::string_view::npos) {
        out += ".*";
        i = j;
        continue;
      }
    }
    out += RE2::QuoteMeta(std::string(1, tmpl[i]));
  }
  return out;
}

TEST(DiagnosticCatalogue, NamesEveryReportedCodeWithItsSeverityAndTemplate) {
  const char* documents[] = {
      // Identity missing, unknown prefix, legacy header in the body and in conflict.
      "[@#feld ___]\n",
      "---\ndoc_id: XY-QM-001\nversion: \"1\"\n---\n[@#a ___]\n",
      "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\n---\n**Dokumenten-ID:** SOP-QM-002\n"
      "**Version:** 1.00\n**Gültig ab:** 01.01.2026\n\n[@#a ___]\n",
      // Front matter faults.
      "---\ndoc_id: SOP-QM-001\n",
      "---\ndoc_id: [a\n---\n[@#a ___]\n",
      "---\n- a\n---\n[@#a ___]\n",
      "---\ntitle: [a, b]\n---\n[@#a ___]\n",
      "---\ndoc_id: SOP-QM-001\nversion: \"1\"\nWatermark: x\nStatus: draft\nautor: x\n"
      "event_kinds: [OUT_OF_RANGE, FOO]\nmeta: {schema: other}\n---\n[@#a ___]\n",
      "---\ndoc_id: SOP-QM-001\nversion: \"1\"\nevent_kinds: OUT_OF_RANGE\nmeta: x\n---\n",
      // Variables.
      "---\ndoc_id: SOP-QM-001\nversion: \"1\"\n---\n{{title}} {{kennung}} {{foo}} [@#a ___]\n",
      // Fields and hints.
      "# Titel [@#a ___]\n\n[@#b ___\n\n[@#c ___\n\nweiter]\n\n[@Ja|Nein] [@#d.e ___]\n"
      "[@#f:12345678901234567890 HH:MM] [@das ist kein Feld sondern ein langer Satz mit "
      "Worten] [@#g ___] [@#g ___] [@#ort ___]\n\n<!--! Hinweis ohne Ende\n",
      // Glyphs and tables.
      "---\ndoc_id: SOP-QM-001\nversion: \"1\"\n---\n[@#a ___] 漢字\n\n"
      "| Spalte | B |\n|-|-|\n| Ein sehr langes Wort: Donaudampfschifffahrtsgesellschaft | b |\n",
      "---\ndoc_id: SOP-QM-001\nversion: \"1\"\nevent_kinds: [OUT_OF_RANGE]\n---\n"
      "[@#messwert ___]\n",
  };
  std::set<std::string> seen;
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    for (const Diagnostic& d : Check(doc, true)) {
      seen.insert(d.code);
      const DiagnosticRule* rule = FindDiagnosticRule(d.code);
      ASSERT_NE(rule, nullptr) << d.code;
      EXPECT_EQ(d.severity, rule->severity) << d.code;
      bool matches = false;
      for (std::string_view t : rule->templates)
        matches = matches || RE2::FullMatch(d.message, patternOf(t));
      EXPECT_TRUE(matches) << d.code << ": " << d.message;
    }
  }
  // The set above reaches most of the catalogue, so a template that drifts
  // from its check is noticed.
  EXPECT_GE(seen.size(), 20u);
}

TEST(DiagnosticCatalogue, CodesAreUniqueAndKnown) {
  std::set<std::string_view> codes;
  for (const DiagnosticRule& r : DiagnosticRules()) {
    EXPECT_TRUE(codes.insert(r.code).second) << r.code;
    EXPECT_FALSE(r.templates.empty()) << r.code;
  }
  EXPECT_EQ(FindDiagnosticRule("no-such-code"), nullptr);
}

}  // namespace
}  // namespace tarnwick::znx
