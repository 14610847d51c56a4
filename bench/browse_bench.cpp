// The document browser on a generated folder (bench/browse_gen.py): the
// tree, a search, and the register with its ZNX checks, each on every call
// as the page makes them (nothing is cached between calls).
//
//   bench/browse_gen.py /tmp/browse-corpus
//   TARNWICK_BROWSE_CORPUS=/tmp/browse-corpus build/.../bench/tarnwick_browse_bench
//
// bench/browse_vs_rg.sh runs both and prints the search time next to the
// line counter's on the same folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "browse/documents.h"
#include "browse/root.h"
#include "browse/search.h"

namespace {

using namespace tarnwick;

std::string corpus() {
  const char* dir = std::getenv("TARNWICK_BROWSE_CORPUS");
  return dir ? dir : "/tmp/browse-corpus";
}

void BM_BrowseTree(benchmark::State& state) {
  for (auto _ : state) {
    auto root = browse::NewRoot(corpus());
    if (!root) {
      state.SkipWithError(root.error().message.c_str());
      return;
    }
    auto tree = root->scanDir(root->dir());
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_BrowseTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowseSearch(benchmark::State& state, const char* query) {
  for (auto _ : state) {
    auto r = browse::BrowseSearch(corpus(), query);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
// A word in many files, one in none (every body then looks for a subsequence).
BENCHMARK_CAPTURE(BM_BrowseSearch, common, "kalibrierung")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BrowseSearch, absent, "zylinderkopf")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowseDocuments(benchmark::State& state) {
  for (auto _ : state) {
    auto r = browse::BrowseDocuments(corpus());
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BrowseDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
