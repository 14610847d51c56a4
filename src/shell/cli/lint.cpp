// `tarnwick lint`: the editor's checks for a folder of controlled documents,
// in the form build tools and editors read (path:line:col: severity: ...).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/fs.h"
#include "platform/json.h"
#include "shell/cli/cli.h"
#include "znx/analysis.h"
#include "znx/text.h"

namespace tarnwick::cli {
namespace {

namespace stdfs = std::filesystem;

constexpr int exitClean = 0;
constexpr int exitErrors = 1;
constexpr int exitUsage = 2;

constexpr std::string_view kUsage =
    "usage: tarnwick lint [--format text|json] [PATH...]\n"
    "Checks every ZNX document among the Markdown files (.md, .markdown, .mdown) below\n"
    "the given files and folders (default: the current folder).\n"
    "Exit status: 0 no errors, 1 errors found, 2 usage problem or unreadable path.\n";

bool isMarkdownName(const stdfs::path& p) {
  std::string ext = znx::toLower(p.extension().string());
  return ext == ".md" || ext == ".markdown" || ext == ".mdown";
}

// Hidden folders (version control, editor state) hold no documents of the team.
bool isHidden(const stdfs::path& p) {
  std::string name = p.filename().string();
  return name.size() > 1 && name.starts_with('.') && name != "..";
}

struct Finding {
  std::string path;
  znx::Diagnostic diagnostic;
};

struct Run {
  std::vector<std::string> files;  // Markdown files to look at
  std::vector<std::string> problems;
};

void collect(const std::string& arg, Run& run) {
  std::error_code ec;
  stdfs::file_status st = stdfs::status(arg, ec);
  if (ec || !stdfs::exists(st)) {
    run.problems.push_back(arg + ": " + (ec ? ec.message() : "no such file or folder"));
    return;
  }
  if (!stdfs::is_directory(st)) {
    // A file named on the command line is checked whatever its extension.
    run.files.push_back(arg);
    return;
  }
  stdfs::recursive_directory_iterator it(arg, stdfs::directory_options::none, ec);
  if (ec) {
    run.problems.push_back(arg + ": " + ec.message());
    return;
  }
  for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      run.problems.push_back(arg + ": " + ec.message());
      return;
    }
    const stdfs::directory_entry& entry = *it;
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      if (isHidden(entry.path())) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_regular_file(typeError) && isMarkdownName(entry.path()))
      run.files.push_back(entry.path().lexically_normal().string());
  }
}

std::string textLine(const Finding& f) {
  const znx::Diagnostic& d = f.diagnostic;
  return f.path + ":" + std::to_string(d.line) + ":" + std::to_string(d.col) + ": " + d.severity +
         ": " + d.message + " [" + d.code + "]";
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int runLint(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> paths;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      paths.push_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return exitClean;
    } else if (a == "--format" || a.starts_with("--format=")) {
      std::string value;
      if (a == "--format") {
        if (i + 1 == args.size()) {
          std::cerr << "tarnwick lint: --format needs a value (text or json)\n" << kUsage;
          return exitUsage;
        }
        value = args[++i];
      } else {
        value = a.substr(9);
      }
      if (value != "text" && value != "json") {
        std::cerr << "tarnwick lint: unknown format " << znx::quote(value)
                  << " (text or json)\n";
        return exitUsage;
      }
      json = value == "json";
    } else {
      std::cerr << "tarnwick lint: unknown option " << znx::quote(a) << "\n" << kUsage;
      return exitUsage;
    }
  }
  if (paths.empty()) paths.push_back(".");

  Run run;
  for (const std::string& p : paths) collect(p, run);
  std::ranges::sort(run.files);
  run.files.erase(std::ranges::unique(run.files).begin(), run.files.end());

  std::vector<Finding> findings;
  int64_t checked = 0;
  for (const std::string& file : run.files) {
    auto text = tarnwick::fs::readFile(file);
    if (!text) {
      run.problems.push_back(file + ": " + text.error().message);
      continue;
    }
    if (!znx::Detect(*text)) continue;
    ++checked;
    // The same checks the editor shows while typing.
    for (znx::Diagnostic& d : znx::Check(*text, true)) findings.push_back({file, std::move(d)});
  }

  int64_t errors = std::ranges::count_if(
      findings, [](const Finding& f) { return f.diagnostic.severity == znx::kSeverityError; });
  int64_t warnings = std::ranges::count_if(
      findings, [](const Finding& f) { return f.diagnostic.severity == znx::kSeverityWarning; });

  for (const std::string& problem : run.problems) std::cerr << "tarnwick lint: " << problem << "\n";

  if (json) {
    Json list = Json::array();
    for (const Finding& f : findings) {
      Json item = {{"path", f.path}};
      item.update(f.diagnostic.toJson());
      list.push_back(std::move(item));
    }
    Json out = {{"files", checked}, {"errors", errors}, {"warnings", warnings},
                {"diagnostics", std::move(list)}};
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    for (const Finding& f : findings) std::cout << textLine(f) << "\n";
    std::cout << plural(checked, "file", "files") << " checked, "
              << plural(errors, "error", "errors") << ", "
              << plural(warnings, "warning", "warnings") << "\n";
  }
  if (!run.problems.empty()) return exitUsage;
  return errors > 0 ? exitErrors : exitClean;
}

}  // namespace tarnwick::cli
