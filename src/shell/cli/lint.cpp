// `tarnwick lint`: the editor's checks for a folder of controlled documents,
// in the form build tools and editors read (path:line:col: severity: ...).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "platform/fs.h"
#include "platform/json.h"
#include "shell/cli/cli.h"
#include "shell/cli/sarif.h"
#include "znx/analysis.h"
#include "znx/text.h"

namespace tarnwick::cli {
namespace {

namespace stdfs = std::filesystem;

// Usage status 2 also covers unreadable paths, and it takes precedence over errors when both
// occur.
constexpr int exitClean = 0;
constexpr int exitErrors = 1;
constexpr int exitUsage = 2;

constexpr std::string_view kUsage =
    "usage: tarnwick lint [--format text|json|sarif] [--quiet] [--max-warnings N] [PATH...]\n"
    "Checks every ZNX document among the Markdown files (.md, .markdown, .mdown) below\n"
    "the given files and folders (default: the current folder). A PATH of - reads the\n"
    "paths to check from standard input, one per line.\n"
    "  --format FORMAT     text (default, one line per finding), json, or sarif (SARIF 2.1.0)\n"
    "  --quiet             report errors only\n"
    "  --max-warnings N    exit with status 1 when there are more than N warnings\n"
    "Exit status: 0 no errors, 1 errors found or too many warnings, 2 usage problem or\n"
    "unreadable path (the other files are still checked).\n";

// The extension is compared after znx::toLower. A name without an extension gives an empty string
// and is refused.
bool isMarkdownName(const stdfs::path& p) {
  std::string ext = znx::toLower(p.extension().string());
  return ext == ".md" || ext == ".markdown" || ext == ".mdown";
}

// Hidden folders (version control, editor state) hold no documents of the team.
bool isHidden(const stdfs::path& p) {
  std::string name = p.filename().string();
  // The size check means `.` itself is not treated as hidden; `..` is excluded explicitly.
  return name.size() > 1 && name.starts_with('.') && name != "..";
}

struct Run {
  std::vector<std::string> files;  // Markdown files to look at
  std::vector<std::string> problems;
};

void collect(const std::string& arg, Run& run) {
  std::error_code ec;
  stdfs::file_status st = stdfs::status(arg, ec);
  // status follows symbolic links, so a link to a folder is walked. A path that does not exist or
  // cannot be queried is recorded and skipped.
  if (ec || !stdfs::exists(st)) {
    run.problems.push_back(arg + ": " + (ec ? ec.message() : "no such file or folder"));
    return;
  }
  if (!stdfs::is_directory(st)) {
    // A file named on the command line is checked whatever its extension.
    run.files.push_back(arg);
    return;
  }
  // With directory_options::none, links to folders inside the tree are not followed, and a folder
  // that cannot be opened ends the walk with an error.
  stdfs::recursive_directory_iterator it(arg, stdfs::directory_options::none, ec);
  if (ec) {
    run.problems.push_back(arg + ": " + ec.message());
    return;
  }
  for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    // An error while advancing ends this argument's walk, but the files found so far are kept.
    if (ec) {
      run.problems.push_back(arg + ": " + ec.message());
      return;
    }
    const stdfs::directory_entry& entry = *it;
    std::error_code typeError;
    // typeError is ignored, so an entry whose type cannot be read counts as neither folder nor
    // file and is skipped. Hidden folders are listed but not entered.
    if (entry.is_directory(typeError)) {
      if (isHidden(entry.path())) it.disable_recursion_pending();
      continue;
    }
    // Found files are stored lexically normalised, so `./a/../b.md` becomes `b.md`. Paths given
    // directly are kept as typed.
    if (entry.is_regular_file(typeError) && isMarkdownName(entry.path()))
      run.files.push_back(entry.path().lexically_normal().string());
  }
}

// Produces a line such as `a.md:3:5: SEVERITY: MESSAGE [CODE]`.
std::string textLine(const std::string& path, const znx::Diagnostic& d) {
  return path + ":" + std::to_string(d.line) + ":" + std::to_string(d.col) + ": " + d.severity +
         ": " + d.message + " [" + d.code + "]";
}

// A count of 1 gives `1 file`; 0 and every other count take the plural.
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

enum class Format { text, json, sarif };

struct Options {
  Format format = Format::text;
  bool quiet = false;
  std::optional<int64_t> maxWarnings;
  std::vector<std::string> paths;
};

// Parses the command line; a usage problem is printed and its exit status
// returned.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o) {
  bool optionsDone = false;
  auto valueOf = [&](size_t& i, std::string_view name) -> std::optional<std::string> {
    const std::string& a = args[i];
    // With `--format=json`, the value is the text after `=`, which may be empty. Otherwise the
    // next argument is consumed even if it looks like an option, and the last argument has no
    // value.
    if (a.size() > name.size() && a[name.size()] == '=') return a.substr(name.size() + 1);
    if (i + 1 == args.size()) return std::nullopt;
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto is = [&](std::string_view name) {
      return a == name || (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=');
    };
    // A word not starting with `-`, the word `-` itself, the empty word and every word after `--`
    // are paths.
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      o.paths.push_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return exitClean;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (is("--format")) {
      auto value = valueOf(i, "--format");
      if (!value) {
        std::cerr << "tarnwick lint: --format needs a value (text, json or sarif)\n" << kUsage;
        return exitUsage;
      }
      if (*value == "text") o.format = Format::text;
      else if (*value == "json") o.format = Format::json;
      else if (*value == "sarif") o.format = Format::sarif;
      else {
        std::cerr << "tarnwick lint: unknown format " << znx::quote(*value)
                  << " (text, json or sarif)\n";
        return exitUsage;
      }
    } else if (is("--max-warnings")) {
      auto value = valueOf(i, "--max-warnings");
      int64_t n = -1;
      // The value must be digits only, fewer than 19 of them, so stoll cannot overflow int64. The
      // -1 stays for an empty, signed or too long value, which is then rejected.
      if (value && !value->empty() && value->size() < 19 &&
          std::ranges::all_of(*value, [](char c) { return c >= '0' && c <= '9'; }))
        n = std::stoll(*value);
      if (n < 0) {
        std::cerr << "tarnwick lint: --max-warnings needs a whole number of 0 or more\n";
        return exitUsage;
      }
      o.maxWarnings = n;
    } else {
      std::cerr << "tarnwick lint: unknown option " << znx::quote(a) << "\n" << kUsage;
      return exitUsage;
    }
  }
  return std::nullopt;
}

}  // namespace

int runLint(const std::vector<std::string>& args) {
  Options o;
  if (auto status = parseOptions(args, o)) return *status;
  if (o.paths.empty()) o.paths.push_back(".");

  Run run;
  bool stdinRead = false;
  for (const std::string& p : o.paths) {
    if (p != "-") {
      collect(p, run);
      continue;
    }
    // A later `-` is skipped because standard input is read to its end the first time. The CR is
    // stripped so lists with CRLF line ends work, and blank lines are ignored.
    if (stdinRead) continue;  // standard input holds one list
    stdinRead = true;
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) collect(line, run);
    }
  }
  // Sorting fixes the output order, and unique drops a path that was collected twice as the same
  // string.
  std::ranges::sort(run.files);
  run.files.erase(std::ranges::unique(run.files).begin(), run.files.end());

  // Files are checked one after the other and, in the text form, printed as
  // they are checked: a folder of many thousand documents never sits in
  // memory at once.
  Json list = Json::array();
  SarifLog sarif(o.paths);
  int64_t checked = 0, errors = 0, warnings = 0;
  for (const std::string& file : run.files) {
    auto text = tarnwick::fs::readFile(file);
    if (!text) {
      run.problems.push_back(file + ": " + text.error().message);
      continue;
    }
    // Markdown files that Detect rejects are skipped and not counted as checked.
    if (!znx::Detect(*text)) continue;
    ++checked;
    // The same checks the editor shows while typing.
    for (znx::Diagnostic& d : znx::Check(*text, true)) {
      // Counts are taken before the --quiet filter, so --max-warnings still sees warnings that are
      // not printed.
      if (d.severity == znx::kSeverityError) ++errors;
      if (d.severity == znx::kSeverityWarning) ++warnings;
      if (o.quiet && d.severity != znx::kSeverityError) continue;
      switch (o.format) {
        case Format::text:
          std::cout << textLine(file, d) << "\n";
          break;
        case Format::json: {
          // Each JSON item holds the diagnostic's own fields plus `path`; update overwrites `path`
          // if the diagnostic has a key by that name.
          Json item = {{"path", file}};
          item.update(d.toJson());
          list.push_back(std::move(item));
          break;
        }
        case Format::sarif:
          sarif.add(file, d);
          break;
      }
    }
  }

  for (const std::string& problem : run.problems) std::cerr << "tarnwick lint: " << problem << "\n";

  switch (o.format) {
    case Format::text:
      std::cout << plural(checked, "file", "files") << " checked, "
                << plural(errors, "error", "errors") << ", "
                << plural(warnings, "warning", "warnings") << "\n";
      break;
    case Format::json: {
      Json out = {{"files", checked}, {"errors", errors}, {"warnings", warnings},
                  {"diagnostics", std::move(list)}};
      std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      break;
    }
    case Format::sarif:
      std::cout << sarif.dump() << "\n";
      break;
  }
  // A path problem gives 2 even when errors were found. Otherwise errors give 1, and too many
  // warnings also give 1, as with --max-warnings 0 and one warning.
  if (!run.problems.empty()) return exitUsage;
  if (errors > 0) return exitErrors;
  if (o.maxWarnings && warnings > *o.maxWarnings) {
    std::cerr << "tarnwick lint: " << plural(warnings, "warning", "warnings") << ", more than the "
              << *o.maxWarnings << " allowed\n";
    return exitErrors;
  }
  return exitClean;
}

}  // namespace tarnwick::cli
