// The PDF path without the renderer's own work:
//
// - preparing a 1 MB document with 100 remote images that are already in the
//   image cache (the request as the shell builds it, the preparation and the
//   rewritten references); the target is under 50 ms;
// - the client's cost around one renderer run: a page-image job through the
//   client against the same renderer started directly on a ready folder
//   (TARNWICK_ZNXDOC names the renderer, default: the test double). The
//   counter "overhead_ms" is the difference; the target is under 300 ms.
//
//   build/release/bench/tarnwick_pdf_bench
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "config/config.h"
#include "pdf/pdf.h"

extern char** environ;

namespace {

using namespace tarnwick;
namespace sfs = std::filesystem;

std::string renderer() {
  const char* r = std::getenv("TARNWICK_ZNXDOC");
  return r && *r ? r : std::string(TARNWICK_SOURCE_DIR) + "/tests/pdf/fake_znxdoc";
}

// About 1 MB: front matter, 100 remote images, text and tables.
std::string bigDocument(int port) {
  std::string md = "---\ndoc_id: SOP-QM-001\nversion: \"2.1\"\ntitle: Lagerung\nowner: QM\n---\n# Lagerung\n\n";
  int image = 0;
  while (md.size() < 1'000'000) {
    md += "## Abschnitt\n\nDer Text eines Absatzes, lang genug, um eine Zeile zu füllen, mit **fett** und `Code`.\n\n";
    md += "| A | B | C |\n|---|---|---|\n| 1 | 2 | 3 |\n\n";
    if (image < 100 && md.size() > static_cast<size_t>(image) * 9'000) {
      std::string n = std::to_string(image++);
      md += "![Bild " + n + "](http://127.0.0.1:" + std::to_string(port) + "/img/" + n + ".png)\n\n";
    }
  }
  return md;
}

void BM_PrepareCachedImages(benchmark::State& state) {
  httplib::Server server;
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20'000, 'x');
  server.Get(R"(/img/\d+\.png)", [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  sfs::path dir = sfs::temp_directory_path() / ("tarnwick-pdf-bench-" + std::to_string(getpid()));
  sfs::create_directories(dir);
  auto store = std::make_unique<config::ConfigManager>((dir / "config.json").string());
  (void)store->AddURL("http://127.0.0.1");
  app::App app(std::move(store));
  std::string md = bigDocument(port);
  (void)app.remoteImages(md);  // fills the cache
  size_t files = 0;
  for (auto _ : state) {
    pdf::Request req = app.pdfRequest(md, "", "");
    req.Images = app.remoteImages(md);
    pdf::Prepared prepared = pdf::Prepare(req.Markdown);
    pdf::ImageFiles images = pdf::imageFiles(prepared.text, req);
    files = images.files.size();
    benchmark::DoNotOptimize(images);
  }
  state.counters["bytes"] = static_cast<double>(md.size());
  state.counters["images"] = static_cast<double>(files);
  server.stop();
  thread.join();
  sfs::remove_all(dir);
}
BENCHMARK(BM_PrepareCachedImages)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* kDoc = "# Bericht\n\nEin Absatz.\n\n\\newpage\n\n## Zweite Seite\n\nNoch ein Absatz.\n";

// The renderer alone, on a folder prepared once.
double directRun(const std::string& folder) {
  std::vector<std::string> argv = {renderer(), "run", "--script", "script.json", "--root", folder};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ClientOverhead(benchmark::State& state) {
  auto client = pdf::New(renderer());
  if (!client) {
    state.SkipWithError(client.error().message.c_str());
    return;
  }
  sfs::path folder = sfs::temp_directory_path() / ("tarnwick-pdf-direct-" + std::to_string(getpid()));
  sfs::create_directories(folder);
  std::ofstream(folder / "doc.md") << kDoc;
  std::ofstream(folder / "script.json")
      << R"([{"args":{"input":"doc.md","output":"doc.pdf"},"tool":"md_to_pdf"},{"args":{"path":"doc.pdf"},"tool":"doc_open"},{"args":{"doc":1,"dpi":110,"folder":"pages"},"tool":"doc_export_images"}])";
  double direct = 0, viaClient = 0;
  int runs = 0;
  for (auto _ : state) {
    direct += directRun(folder.string());
    auto start = std::chrono::steady_clock::now();
    auto pages = (*client)->RenderPages({.Markdown = kDoc}, 110);
    viaClient += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!pages) {
      state.SkipWithError(pages.error().message.c_str());
      break;
    }
    ++runs;
  }
  if (runs > 0) {
    state.counters["direct_ms"] = direct / runs;
    state.counters["client_ms"] = viaClient / runs;
    state.counters["overhead_ms"] = (viaClient - direct) / runs;
  }
  sfs::remove_all(folder);
}
BENCHMARK(BM_ClientOverhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
