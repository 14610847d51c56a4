// Timing of the ZNX field scanner and the metadata reading on realistic
// documents of 1 MB and 10 MB, and on inputs that would make a scanner
// rescanning the text from every opener quadratic.
//
//   cmake --build <dir> --target tarnwick_bench && <dir>/bench/tarnwick_bench
#include <benchmark/benchmark.h>

#include <string>

#include "znx/analysis.h"
#include "znx/fields.h"
#include "znx/frontmatter.h"
#include "znx/meta.h"
#include "znx/signature.h"

namespace {

using tarnwick::znx::Analyze;
using tarnwick::znx::CheckSignature;
using tarnwick::znx::DocumentMeta;
using tarnwick::znx::ExtractFields;
using tarnwick::znx::ParseFrontMatter;
using tarnwick::znx::sha256Hex;

constexpr size_t kFields = 2000;

// One field of each kind in turn, some with a tooltip comment.
std::string field(size_t i) {
  std::string n = std::to_string(i);
  switch (i % 10) {
    case 0:
      return "[@#name_" + n + " ______________________________] <!--* Name, Vorname -->";
    case 1:
      return "[@#datum_" + n + " TT.MM.JJJJ]";
    case 2:
      return "[@#zeit_" + n + " HH:MM=08:00]";
    case 3:
      return "[@#ok_" + n + "]";
    case 4:
      return "[@#done_" + n + " x]";
    case 5:
      return "[@#sig_" + n + " Unterschrift: Leitung QM]";
    case 6:
      return "[@#notiz_" + n + "\n" + std::string(70, '_') + "\n" + std::string(70, '_') + "]";
    case 7:
      return "[@ ____Kühlraum A____]";  // unnamed: named after its section
    case 8:
      return "[@#wert_" + n + " ___\\_5 °C___] <!--* Messwert\n   laut Anzeige -->";
    default:
      return "[@#ort_" + n + " " + std::string(30, '_') + "]";
  }
}

const char* const kProse =
    "Die Temperatur im Kühlraum wird täglich geprüft und im Protokoll eingetragen. Abweichungen "
    "über ±2 °C meldet die prüfende Person sofort der Leitung; `code` und **Fett** stehen im "
    "Text, ebenso ein Link [Handbuch](handbuch.md) und ein escaptes \\[@ Zeichen.\n\n";

const char* const kTable =
    "| Gerät | Ort | Grenzwert | Prüfer |\n"
    "|:------|:----|----------:|--------|\n"
    "| KS-01 | Lager A | 8 °C | [@#tab_a_{n} ____] |\n"
    "| KS-02 | Lager B | 6 °C | ✅ |\n\n";

std::string withNumber(std::string text, size_t n) {
  for (size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at))
    text.replace(at, 3, std::to_string(n));
  return text;
}

// A form of about `bytes` bytes: front matter, sections with prose, tables,
// fill tips, a code block, 2,000 fields of every kind, and an end signature
// that is intact.
std::string makeDocument(size_t bytes) {
  std::string doc =
      "---\n"
      "doc_id: FB-QM-042\n"
      "version: \"3.1\"\n"
      "title: Prüfprotokoll Kühlräume\n"
      "description: Tägliche Kontrolle der Kühlräume mit Abzeichnung.\n"
      "event_kinds: [OUT_OF_RANGE, NO_DATA]\n"
      "---\n\n"
      "# Prüfprotokoll Kühlräume\n\n";
  const size_t sections = 40;
  const size_t perSection = kFields / sections;
  const size_t fieldBytes = kFields * 60;
  const size_t prosePerSection =
      bytes > fieldBytes ? (bytes - fieldBytes) / sections / std::string(kProse).size() : 1;
  size_t n = 0;
  for (size_t s = 0; s < sections; ++s) {
    doc += "## Abschnitt " + std::to_string(s + 1) + ": Kontrolle\n\n";
    doc += "<!--! Bitte vollständig ausfüllen; Felder mit * sind Pflicht. -->\n\n";
    for (size_t k = 0; k < perSection; ++k) {
      doc += "- " + field(n++) + "\n";
      if (k % 10 == 9) doc += withNumber(kTable, n);
    }
    doc += "\n```text\n[@#kein_feld ___] bleibt Code\n```\n\n";
    for (size_t p = 0; p < prosePerSection; ++p) doc += kProse;
  }
  std::string digest = sha256Hex(doc);
  doc +=
      "<!--znx-signature\ndoc_no: FB-QM-042\nmeaning: Freigabe\nsigned_by: Anna Berg\n"
      "signed_at: \"2025-03-04 10:00\"\nsha256: " +
      digest + "\nalg: ed25519\n-->\n";
  return doc;
}

const std::string& document(size_t megabytes) {
  static const std::string one = makeDocument(1u << 20);
  static const std::string ten = makeDocument(10u << 20);
  return megabytes == 1 ? one : ten;
}

void checkDocument(benchmark::State& state, const std::string& doc) {
  auto scan = ExtractFields(doc);
  if (scan.fields.size() < kFields || !scan.errors.empty() || !CheckSignature(doc).intact)
    state.SkipWithError("the generated document is not what it should be");
}

void BM_ExtractFields(benchmark::State& state) {
  const std::string& doc = document(static_cast<size_t>(state.range(0)));
  checkDocument(state, doc);
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFields(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ExtractFields)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DocumentMeta(benchmark::State& state) {
  const std::string& doc = document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DocumentMeta(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_DocumentMeta)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_CheckSignature(benchmark::State& state) {
  const std::string& doc = document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CheckSignature(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CheckSignature)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each about 1 MB (or 100,000 openers) times `scale`.
std::string hostile(int which, size_t scale) {
  const size_t many = 100'000 * scale;
  std::string s;
  switch (which) {
    case 0:  // openers without ']'
      return repeat("[@", many);
    case 1:  // every opener finds the same far bracket, behind escaped ones
      return repeat("[@\\]", many) + "](x)";
    case 2:  // backtick runs that never close: ever shorter
      s = "x ";
      for (size_t n = 1400 * scale; n >= 1; --n)
        s += std::string(n, '`') + " [@#s" + std::to_string(n) + "] ";
      return s;
    case 3:  // backtick runs of varying length, in pairs
      s = "x ";
      for (size_t i = 0; i < many / 2; ++i) {
        std::string run(1 + i % 9, '`');
        s += run + " a " + run + " b ";
      }
      return s;
    case 4:  // comment openers without '-->'
      return repeat("<!--", many);
    case 5:  // one line with a field every few characters
      for (size_t i = 0; i < many; ++i) s += "ä [@#f" + std::to_string(i) + "] ";
      return s;
    case 6:  // a front matter of 1 MB
      s = "---\n";
      for (size_t i = 0; s.size() < (scale << 20); ++i)
        s += "schluessel_" + std::to_string(i) + ": wert mit Text\n";
      return s + "---\n# Text\n";
    case 7:  // an indent of 1 MB: the line-start tests run at every character
      return repeat(" \t", scale << 19) + "[@#x]";
    case 9:  // hint markers without '-->'
      return "[@#x]\n" + repeat("<!--! a ", many);
    case 10:  // nested list markers
      return "[@#x]\n" + repeat("- ", many / 2) + "Text\n";
    case 11: {  // a table of 5,000 columns, 100 rows
      std::string row = "|" + repeat(" a |", 5000 * scale) + "\n";
      std::string rule = "|" + repeat("---|", 5000 * scale) + "\n";
      return "[@#x]\n\n" + row + rule + repeat(row, 100);
    }
    case 12:  // variable openers without '}}'
      return "[@#x]\n" + repeat("{{a ", many);
    case 13:  // characters the PDF font lacks, over and over
      return "[@#x]\n" + repeat("中文字", many);
    default: {  // random bytes, mostly invalid UTF-8
      uint32_t x = 12345;
      for (size_t i = 0; i < (scale << 20); ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
      }
      return s;
    }
  }
}

void BM_HostileScan(benchmark::State& state) {
  const std::string text =
      hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFields(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The second argument scales the input: linear time shows as four times the
// time for four times the input.
BENCHMARK(BM_HostileScan)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1, 4}})
    ->Unit(benchmark::kMillisecond);

void BM_HostileFrontMatter(benchmark::State& state) {
  const std::string text = hostile(6, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseFrontMatter(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HostileFrontMatter)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The whole analysis the editor asks for while the user types.
void BM_Analyze(benchmark::State& state) {
  const std::string& doc = document(static_cast<size_t>(state.range(0)));
  checkDocument(state, doc);
  if (!Analyze(doc).detected) state.SkipWithError("the document is not detected");
  for (auto _ : state) benchmark::DoNotOptimize(Analyze(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Analyze)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_HostileAnalyze(benchmark::State& state) {
  const std::string text =
      hostile(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Analyze(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HostileAnalyze)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {1, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
