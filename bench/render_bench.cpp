// Timing of the native renderer: Render (with highlighting and sanitising)
// on a realistic corpus from 1 to 20 MB, the cmark-gfm command-line tool on
// the same 5 MB corpus in the same run for scale, and every pathological
// input at 100 KB and 200 KB (the two together show linear growth).
//
//   cmake --build <dir> --target tarnwick_render_bench && <dir>/bench/tarnwick_render_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "render/renderer.h"
#include "render_inputs.h"

namespace {

using namespace tarnwick::render;

const Renderer& renderer() {
  static const Renderer r = NewRenderer();
  return r;
}

void BM_Render(benchmark::State& state) {
  std::string md = inputs::corpus(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto html = renderer().Render(md, "github");
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(md.size()));
}
BENCHMARK(BM_Render)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cmark-gfm tool with the GFM extensions on the same 5 MB corpus (the
// time includes its process start, about a millisecond).
void BM_CmarkGfmTool(benchmark::State& state) {
  std::string path = "/tmp/tarnwick-render-bench.md";
  {
    std::ofstream(path) << inputs::corpus(static_cast<size_t>(state.range(0)) << 20);
  }
  std::string cmd = "cmark-gfm --smart --footnotes -e table -e strikethrough -e autolink -e tasklist " +
                    path + " > /dev/null";
  if (std::system("command -v cmark-gfm > /dev/null") != 0) {
    state.SkipWithError("cmark-gfm is not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  std::remove(path.c_str());
}
BENCHMARK(BM_CmarkGfmTool)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pathological(benchmark::State& state) {
  const inputs::Pathological& p = inputs::pathological()[static_cast<size_t>(state.range(0))];
  std::string md = p.make(static_cast<size_t>(state.range(1)) * 1024);
  state.SetLabel(std::string(p.name));
  for (auto _ : state) {
    auto html = renderer().Render(md, "github");
    benchmark::DoNotOptimize(html);
  }
}
void pathologicalArgs(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < inputs::pathological().size(); ++i)
    for (int kb : {100, 200}) b->Args({static_cast<int64_t>(i), kb});
}
BENCHMARK(BM_Pathological)->Apply(pathologicalArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
