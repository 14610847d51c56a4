// Random documents against the ZNX functions that read untrusted text: the
// analysis, table fitting, header migration and signature splitting. Each
// input is a seed document cut up and mixed with the syntax these functions
// care about (field brackets, fences, comments, front matter, tables,
// signature blocks, invalid bytes). Run in the sanitizer build, a crash,
// an out-of-bounds read or a broken invariant stops the run and leaves the
// input in a file to replay.
//
//   tarnwick_fuzz [--seconds N] [--seed S] [--replay FILE]
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "znx/analysis.h"
#include "znx/migrate.h"
#include "znx/signature.h"
#include "znx/tables.h"
#include "znx/text.h"

namespace {

using namespace tarnwick;

const char* const kSeeds[] = {
    "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\ntitle: Kontrolle\nevent_kinds: [NO_DATA]\n---\n"
    "# Kontrolle\n\nName: [@#name ____] Datum: [@#datum TT.MM.JJJJ] <!--* Tipp -->\n",
    "# Alt\n\n**Dokumenten-ID:** VA-QM-002\n**Version:** 2\n**Gültig ab:** 1.1.2027\n\nText\n",
    "| A | B | C |\n|---|:--|--:|\n| [@#a ___] | x | y |\n| 1 | 2 |\n\nText | mit | Strich\n",
    "Text\n<!--znx-signature\nsigned_by: Anna\nsigned_at: 2026-01-01\nsha256: abc\n-->\n",
    "---\nsignature:\n  signed_by: Anna\n  sha256: x\n---\n---\ndoc_id: FB-1\n---\n[@#x]\n",
    "```js\n[@#kein_feld]\n```\n`[@#code]` [@#ok x] [@Ja\\|Nein] {{doc_id}} {{titel}}\n",
    "- [@#liste\n____\n____]\n  - > [!NOTE]\n  > [@ SIGNATURE: Leitung]\n<!--! offen\n",
    "---\nmeta:\n  schema: znx-form-record/v1\nwatermark: x\n---\n中文 ✅ ä\n",
};

const char* const kTokens[] = {
    "[@",  "[@#", "]",   "\\",  "`",   "```", "~~~", "<!--", "<!--*", "<!--!", "-->", "---",
    "\n",  "\r\n", "|",  ":--", "--:", "{{",  "}}",  "#",    "# ",    "**Dokumenten-ID:** ",
    "**Version:** ", "doc_id: ", "event_kinds: ", "- ", "> ", "=", "TT.MM.JJJJ", "___", " ",
    "\t",  "\xC3", "\xFF", "\xE4\xB8\xAD", "\xF0\x9F\x94\xB4", "<!--znx-signature\n",
    "signature:\n  ", "sha256: ", "\0",
};

std::string mutate(std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::string doc = kSeeds[pick(std::size(kSeeds))];
  int steps = 1 + static_cast<int>(pick(24));
  for (int i = 0; i < steps; ++i) {
    size_t at = doc.empty() ? 0 : pick(doc.size() + 1);
    switch (pick(6)) {
      case 0:
      case 1: {  // insert a token
        std::string_view token = kTokens[pick(std::size(kTokens))];
        if (token.empty()) token = std::string_view("\0", 1);
        doc.insert(at, token);
        break;
      }
      case 2:  // delete a stretch
        doc.erase(at, pick(16));
        break;
      case 3: {  // copy a stretch of another seed in
        std::string_view other = kSeeds[pick(std::size(kSeeds))];
        size_t from = pick(other.size());
        doc.insert(at, other.substr(from, pick(40)));
        break;
      }
      case 4:  // a random byte
        doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng()));
        break;
      default: {  // repeat a stretch, to grow long runs
        size_t len = 1 + pick(8);
        std::string piece = doc.substr(at, len);
        std::string many;
        for (size_t k = pick(64); k > 0; --k) many += piece;
        doc.insert(at, many);
        break;
      }
    }
  }
  return doc;
}

int64_t lineCount(std::string_view text) {
  return 1 + static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Empty when all is well, otherwise what went wrong.
std::string exercise(const std::string& text, uint64_t choice) {
  const int64_t lines = lineCount(text);
  znx::Analysis a = znx::Analyze(text);
  std::string json = a.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (json.empty()) return "empty analysis";
  for (const znx::Diagnostic& d : a.diagnostics)
    if (d.line < 1 || d.line > lines || d.col < 1) return "diagnostic outside the text: " + d.code;
  for (const znx::FieldSpan& f : a.fields)
    if (f.line < 1 || f.endLine < f.line || f.endLine > lines ||
        (f.endLine == f.line && f.endCol <= f.col))
      return "field span out of order: " + f.name;
  if (!a.detected && !a.diagnostics.empty()) return "findings without detection";

  znx::SignatureSplit split = znx::SplitSignature(text);
  if (split.rest.size() > text.size() ||
      (std::string_view(text).substr(0, split.rest.size()) != split.rest &&
       std::string_view(text).substr(text.size() - split.rest.size()) != split.rest))
    return "signature split is no part of the text";
  if (split.signature && znx::RemoveSignature(text) != split.rest) return "remove differs";
  (void)znx::CheckSignature(text);

  znx::Migration m = znx::MoveHeaderToFrontMatter(text);
  if (m.changed) (void)znx::Check(m.text, true);

  int64_t line = static_cast<int64_t>(choice % static_cast<uint64_t>(lines + 2)) - 1;
  const char* mode = (choice >> 32) % 2 ? "content" : "auto";
  znx::FitResult fit = znx::FitTableColumns(text, line, mode);
  if (fit.fitted) {
    // Only the separator row may differ; a table fitted already comes back
    // as it was.
    auto linesOf = [](std::string_view s) {
      std::vector<std::string_view> out;
      for (size_t at = 0;;) {
        size_t end = s.find('\n', at);
        out.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
      }
    };
    auto before = linesOf(text);
    auto after = linesOf(fit.text);
    if (before.size() != after.size()) return "fit changed the number of lines";
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    if (changed > 1) return "fit changed more than the separator row";
    (void)znx::Analyze(fit.text);
  }
  return {};
}

int fail(const std::string& text, const std::string& what) {
  const char* path = "znx_fuzz_failure.md";
  std::ofstream(path, std::ios::binary) << text;
  std::cerr << "tarnwick_fuzz: " << what << "\n  input written to " << path
            << " (replay with --replay " << path << ")\n";
  return 1;
}

// Stops the run when one input takes far too long: a hang is a fault too,
// and the input that caused it is what the developer needs.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard lock(mu_);
            if (!done_ && std::chrono::steady_clock::now() - started_ > limit) {
              std::ofstream("znx_fuzz_failure.md", std::ios::binary) << current_;
              std::cerr << "tarnwick_fuzz: one input took longer than " << limit.count()
                        << " s\n  input written to znx_fuzz_failure.md\n";
              std::_Exit(1);
            }
          }
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  void begin(const std::string& input) {
    std::lock_guard lock(mu_);
    current_ = input;
    started_ = std::chrono::steady_clock::now();
  }

 private:
  std::atomic<bool> done_ = false;
  std::mutex mu_;
  std::string current_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::string replay;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view opt = argv[i];
    if (opt == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (opt == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (opt == "--replay")
      replay = argv[i + 1];
  }
  if (!replay.empty()) {
    std::stringstream in;
    in << std::ifstream(replay, std::ios::binary).rdbuf();
    std::string what = exercise(in.str(), 0);
    if (!what.empty()) return fail(in.str(), what);
    std::cout << "replayed " << replay << ": fine\n";
    return 0;
  }

  std::mt19937_64 rng(seed);
  Watchdog watchdog(std::chrono::seconds(10));
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  // Every seed as written first, then random mixtures until the time is up.
  for (const char* s : kSeeds) {
    watchdog.begin(s);
    std::string what = exercise(s, runs++);
    if (!what.empty()) return fail(s, what);
  }
  while (std::chrono::steady_clock::now() < end) {
    for (int batch = 0; batch < 64; ++batch) {
      std::string text = mutate(rng);
      watchdog.begin(text);
      std::string what = exercise(text, rng());
      if (!what.empty()) return fail(text, what + " (seed " + std::to_string(seed) + ")");
      ++runs;
    }
  }
  std::cout << "tarnwick_fuzz: " << runs << " inputs in " << seconds << " s, seed " << seed
            << ", no fault\n";
  return 0;
}
