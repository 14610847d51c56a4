// Timing of the native renderer: Render (with highlighting and sanitising)
// on a realistic corpus from 1 to 20 MB next to the cmark-gfm command-line
// tool with the GFM extensions on the same text in the same run (its time
// includes starting the process, about a millisecond), and every
// pathological input at 100 KB and 200 KB (the two together show linear
// growth). Every row of the comparison carries `cmark_ms` and
// `cmark_cpu_ms`, the tool's wall and CPU time (user + system) for the same
// size, and `x_cmark` and `x_cmark_cpu`, how many times that Render takes
// (1 on the tool's own rows). On a busy machine the CPU ratio is the steadier
// one.
//
//   cmake --build <dir> --target tarnwick_render_bench && <dir>/bench/tarnwick_render_bench
//   bench/render_vs_cmark.sh <dir>      (the comparison alone, as a table)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <map>

#include "render/renderer.h"
#include "render_inputs.h"

namespace {

using namespace tarnwick::render;

const Renderer& renderer() {
  static const Renderer r = NewRenderer();
  return r;
}

constexpr const char* kCmarkCommand =
    "cmark-gfm -e table -e strikethrough -e autolink -e tagfilter -e tasklist";

struct Times {
  double wall = 0, cpu = 0;  // seconds per run
};

// The tool's times by corpus size in MB.
std::map<int64_t, Times>& cmarkTimes() {
  static std::map<int64_t, Times> m;
  return m;
}

double childrenCPU() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

double processCPU() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void setCounters(benchmark::State& state, Times ours) {
  auto it = cmarkTimes().find(state.range(0));
  if (it == cmarkTimes().end()) return;
  state.counters["cmark_ms"] = it->second.wall * 1000;
  state.counters["cmark_cpu_ms"] = it->second.cpu * 1000;
  state.counters["x_cmark"] = ours.wall / it->second.wall;
  state.counters["x_cmark_cpu"] = ours.cpu / it->second.cpu;
}

void BM_CmarkGfmTool(benchmark::State& state) {
  if (std::system("command -v cmark-gfm > /dev/null") != 0) {
    state.SkipWithError("cmark-gfm is not installed");
    return;
  }
  std::string path = "/tmp/tarnwick-render-bench-" + std::to_string(state.range(0)) + ".md";
  {
    std::ofstream(path) << inputs::corpus(static_cast<size_t>(state.range(0)) << 20);
  }
  std::string cmd = std::string(kCmarkCommand) + " " + path + " > /dev/null";
  Times total;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = childrenCPU();
    int rc = std::system(cmd.c_str());
    total.cpu += childrenCPU() - c0;
    total.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
      state.SkipWithError("cmark-gfm failed");
      break;
    }
  }
  std::remove(path.c_str());
  if (state.iterations() == 0) return;
  auto n = static_cast<double>(state.iterations());
  Times per{total.wall / n, total.cpu / n};
  cmarkTimes()[state.range(0)] = per;
  setCounters(state, per);
}
// Registered first, so every Render row can be set against it.
BENCHMARK(BM_CmarkGfmTool)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Render(benchmark::State& state) {
  std::string md = inputs::corpus(static_cast<size_t>(state.range(0)) << 20);
  Times total;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = processCPU();
    auto html = renderer().Render(md, "github");
    benchmark::DoNotOptimize(html);
    total.cpu += processCPU() - c0;
    total.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(md.size()));
  if (state.iterations() == 0) return;
  auto n = static_cast<double>(state.iterations());
  setCounters(state, {total.wall / n, total.cpu / n});
}
BENCHMARK(BM_Render)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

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
