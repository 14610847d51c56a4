// Forms and templates: the fill panel's schema and filling on a form with
// 5,000 fields, and listing the templates with 50 of the user's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/fs.h"
#include "znx/field_edit.h"
#include "znx/form_schema.h"
#include "znx/templates.h"

namespace {

using namespace tarnwick;

// Builds front matter, then a "## Abschnitt" heading every 50 fields and one field per index,
// cycling by i % 4 through a text line, a checkbox, a table cell and a date. Ids join the kind's
// letter and the index, so 5000 fields give f0, c1, t2, d3 … d4999 in 100 sections.
std::string bigForm(int fields) {
  std::string text = "---\ndoc_id: FB-QM-001\nversion: \"1\"\n---\n\n# Formblatt\n\n";
  for (int i = 0; i < fields; ++i) {
    if (i % 50 == 0) text += "\n## Abschnitt " + std::to_string(i / 50) + "\n\n";
    switch (i % 4) {
      case 0: text += "* **Feld " + std::to_string(i) + ":** [@#f" + std::to_string(i) + " ______________________]\n"; break;
      case 1: text += "* [@#c" + std::to_string(i) + "] Geprüft und in Ordnung\n"; break;
      case 2: text += "| Punkt " + std::to_string(i) + " | [@#t" + std::to_string(i) + " __________] |\n"; break;
      default: text += "**Datum:** [@#d" + std::to_string(i) + " TT.MM.JJJJ]\n\n"; break;
    }
  }
  return text;
}

void BM_FormSchema5000(benchmark::State& state) {
  const std::string text = bigForm(5000);
  for (auto _ : state) benchmark::DoNotOptimize(znx::FormSchema(text));
}
BENCHMARK(BM_FormSchema5000)->Unit(benchmark::kMillisecond);

void BM_FillFields5000(benchmark::State& state) {
  const std::string text = bigForm(5000);
  // Fills all four ids for every index, giving 20,000 entries of which only the 5,000 whose letter
  // matches i % 4 name a field in the form. The rest are keys the filler has to pass over. The
  // table value carries '|' and ']', characters the form's own syntax uses.
  std::map<std::string, std::string> values;
  for (int i = 0; i < 5000; ++i) {
    values["f" + std::to_string(i)] = "Wert " + std::to_string(i);
    values["c" + std::to_string(i)] = "ja";
    values["t" + std::to_string(i)] = "a|b]c";
    values["d" + std::to_string(i)] = "01.02.2025";
  }
  for (auto _ : state) benchmark::DoNotOptimize(znx::FillFields(text, values));
}
BENCHMARK(BM_FillFields5000)->Unit(benchmark::kMillisecond);

void BM_TemplatesWith50User(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / "tarnwick-bench-vorlagen";
  std::filesystem::create_directories(dir);
  // Each template is a JSON file whose "body" names its Markdown file beside it in the same
  // folder.
  for (int i = 0; i < 50; ++i) {
    const std::string id = "eigene" + std::to_string(i);
    (void)fs::writeFile(dir + "/" + id + ".json",
                        R"({"name": "Eigene )" + std::to_string(i) +
                            R"(", "body": ")" + id + R"(.md", "file": "{{titel}}.md", "fields": [{"id": "titel", "label": "Titel", "type": "text", "required": true}]})");
    (void)fs::writeFile(dir + "/" + id + ".md", "# {{titel}}\n\nText.\n");
  }
  // The files are written once before timing, so each iteration measures only loading them again.
  for (auto _ : state) benchmark::DoNotOptimize(znx::LoadTemplatesFrom(true, {dir}));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TemplatesWith50User)->Unit(benchmark::kMillisecond);

}  // namespace
