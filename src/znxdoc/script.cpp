/*
 * Runs a job script in two passes. The first pass checks that the file is a non-empty JSON array
 * whose steps each name a known tool, with an args object and valid arguments, so a bad step stops
 * the run before any work is done. The second pass runs the steps in order. inside and integer
 * check single arguments and throw ScriptFault, which becomes exit status 2; a failing step gives
 * status 1. md_to_pdf and doc_open write into one summary object. doc_open adds its file to a list
 * that doc_export_images reads by a 1-based doc number.
 */
#include "znxdoc/script.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "znxdoc/job.h"
#include "znxdoc/pdf_files.h"

namespace tarnwick::znxdoc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A fault of the script itself (exit status 2) rather than of a step's work.
struct ScriptFault {
  std::string message;
};

// Failure output: nothing on standard output and one prefixed line on standard error.
Outcome failed(int code, const std::string& message) { return Outcome{code, "", "znxdoc: " + message + "\n"}; }

std::string stepHead(size_t number, const std::string& tool) { return fmt::format("step {} ({})", number, tool); }

// A file named by the script: inside the job folder, never above it.
fs::path inside(const fs::path& root, const Json& args, const char* key, const std::string& head) {
  if (!args.contains(key) || !args[key].is_string() || args[key].get<std::string>().empty())
    throw ScriptFault{fmt::format("{}: „{}“ fehlt oder ist kein Text", head, key)};
  // Normalising first folds out dot segments. a/../../x becomes ../x and is refused, while a/../x
  // becomes x and stays inside.
  const fs::path path = fs::path(args[key].get<std::string>()).lexically_normal();
  if (path.is_absolute() || path.empty() || *path.begin() == "..")
    throw ScriptFault{fmt::format("{}: „{}“ liegt außerhalb des Job-Ordners: {}", head, key, args[key].get<std::string>())};
  return root / path;
}

int integer(const Json& args, const char* key, const std::string& head, int low, int high) {
  if (!args.contains(key) || !args[key].is_number_integer())
    throw ScriptFault{fmt::format("{}: „{}“ fehlt oder ist keine ganze Zahl", head, key)};
  // Checked as long long before narrowing, so a value beyond int's range fails the range test
  // instead of wrapping.
  const auto value = args[key].get<long long>();
  if (value < low || value > high) throw ScriptFault{fmt::format("{}: „{}“ muss zwischen {} und {} liegen", head, key, low, high)};
  return static_cast<int>(value);
}

// Only throws; the paths and numbers it computes are dropped and worked out again when the step
// runs. The last branch serves doc_export_images, the only tool left after runScript's check.
void checkArgs(const fs::path& root, const std::string& tool, const Json& args, const std::string& head) {
  if (tool == "md_to_pdf") {
    inside(root, args, "input", head);
    inside(root, args, "output", head);
    // A null layout counts as none.
    if (args.contains("layout") && !args["layout"].is_null()) inside(root, args, "layout", head);
  } else if (tool == "doc_open") {
    inside(root, args, "path", head);
  } else {
    integer(args, "doc", head, 1, 1000000);
    integer(args, "dpi", head, 10, 1200);
    inside(root, args, "folder", head);
  }
}

struct Step {
  std::string tool;
  Json args;
};

}  // namespace

Outcome runScript(std::string_view scriptArg, std::string_view rootArg, std::string_view version) {
  std::error_code ec;
  const fs::path root = fs::absolute(fs::path(rootArg), ec);
  // A relative root is taken from the current directory.
  if (ec || !fs::is_directory(root, ec)) return failed(2, fmt::format("--root: „{}“ ist kein Ordner", rootArg));
  fs::path scriptPath(scriptArg);
  // A relative script path is taken from the root, not from the current directory.
  if (scriptPath.is_relative()) scriptPath = root / scriptPath;
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return failed(2, fmt::format("{}: lässt sich nicht lesen", std::string(scriptArg)));
  std::ostringstream text;
  text << in.rdbuf();
  // Parses without exceptions, so bad JSON yields a discarded value.
  const Json script = Json::parse(text.str(), nullptr, false);
  const std::string name = fs::path(scriptArg).filename().string();
  if (script.is_discarded()) return failed(2, fmt::format("{}: kein gültiges JSON", name));
  if (!script.is_array()) return failed(2, fmt::format("{}: erwartet eine Liste von Schritten", name));

  // The whole script is checked before any step runs.
  std::vector<Step> steps;
  for (size_t i = 0; i < script.size(); ++i) {
    const auto& step = script[i];
    if (!step.is_object() || !step.contains("tool") || !step["tool"].is_string())
      return failed(2, fmt::format("{}: Schritt {} hat kein „tool“", name, i + 1));
    const std::string tool = step["tool"].get<std::string>();
    // A step without args gets an empty object, so its tool's required keys are then reported as
    // missing.
    const Json args = step.contains("args") ? step["args"] : Json::object();
    if (!args.is_object()) return failed(2, fmt::format("{}: „args“ ist kein Objekt", stepHead(i + 1, tool)));
    if (tool != "md_to_pdf" && tool != "doc_open" && tool != "doc_export_images")
      return failed(2, fmt::format("{}: unbekanntes Werkzeug „{}“ (md_to_pdf, doc_open, doc_export_images)", stepHead(i + 1, tool), tool));
    try {
      checkArgs(root, tool, args, stepHead(i + 1, tool));
    } catch (const ScriptFault& fault) {
      return failed(2, fault.message);
    }
    steps.push_back({tool, args});
  }
  // An empty array is a script fault too.
  if (steps.empty()) return failed(2, fmt::format("{}: enthält keine Schritte", name));

  // The summary starts with zero pages and empty texts. Each md_to_pdf or doc_open step overwrites
  // pages, so the last such step decides it, while the warnings of all md_to_pdf steps add up.
  Json info = {{"pages", 0}, {"title", ""}, {"renderer", ""}, {"warnings", Json::array()}};
  // Files of successful doc_open steps, in order; entry n is doc number n.
  std::vector<fs::path> opened;
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& [tool, args] = steps[i];
    const std::string head = stepHead(i + 1, tool);
    try {
      if (tool == "md_to_pdf") {
        const auto input = inside(root, args, "input", head);
        const auto output = inside(root, args, "output", head);
        std::optional<fs::path> layout;
        if (args.contains("layout") && !args["layout"].is_null()) layout = inside(root, args, "layout", head);
        auto rendered = markdownToPdf(root, input, layout, output, version);
        if (!rendered) {
          const auto& error = rendered.error();
          if (error.line > 0) return failed(1, fmt::format("{}: in line {}: {}", head, error.line, error.message));
          return failed(1, fmt::format("{}: {}", head, error.message));
        }
        info["pages"] = rendered->pages;
        info["title"] = rendered->title;
        info["renderer"] = rendered->renderer;
        // Formulas are typeset and diagrams drawn, not printed as their source.
        info["formulas"] = "typeset";
        for (const auto& w : rendered->warnings) info["warnings"].push_back(w);
      } else if (tool == "doc_open") {
        const auto path = inside(root, args, "path", head);
        auto pages = pageCount(path);
        if (!pages) return failed(1, fmt::format("{}: {}", head, pages.error()));
        opened.push_back(path);
        info["pages"] = *pages;
      } else {
        const int doc = integer(args, "doc", head, 1, 1000000);
        const int dpi = integer(args, "dpi", head, 10, 1200);
        const auto folder = inside(root, args, "folder", head);
        // A doc number beyond the files opened so far fails. With two doc_open steps before it,
        // doc 2 is the second file.
        if (static_cast<size_t>(doc) > opened.size())
          return failed(1, fmt::format("{}: kein geöffnetes Dokument {} (doc_open fehlt davor)", head, doc));
        // Exporting images leaves the summary unchanged.
        auto pages = exportImages(opened[doc - 1], dpi, folder);
        if (!pages) return failed(1, fmt::format("{}: {}", head, pages.error()));
      }
    } catch (const ScriptFault& fault) {
      // The arguments were checked in the first pass; this catch keeps a late ScriptFault at
      // status 2.
      return failed(2, fault.message);
    }
  }
  return Outcome{0, info.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", ""};
}

}  // namespace tarnwick::znxdoc
