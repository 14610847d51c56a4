/*
 * Renders Markdown to PDF or page images by running an external znxdoc program. New finds the
 * binary, checks its version output with runProcess and builds a Client holding a concurrency
 * limit and a time-out. Each render builds a list of steps; Client::run takes a slot, writes the
 * document, layout, extra files and script into a fresh owner-only temporary folder, runs `znxdoc
 * run` there, and passes the folder and the parsed first stdout line to a callback that reads the
 * outputs before the folder is deleted. Failures become Failure values, with the last stderr line
 * searched for a line number.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <re2/re2.h>

#include "pdf/pdf.h"
#include "platform/fs.h"
#include "platform/text.h"

// The current environment, handed unchanged to posix_spawn.
extern char** environ;

namespace tarnwick::pdf {
namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;

// Used when New gets a non-positive time-out or concurrency, and when RenderPages gets a dpi of
// zero or less.
constexpr auto kDefaultTimeout = std::chrono::milliseconds(60s);
constexpr auto kVersionTimeout = std::chrono::milliseconds(10s);
constexpr int kDefaultConcurrency = 2;
constexpr int kDefaultDpi = 110;

// A Failure with no render detail; the kind defaults to other.
Failure failure(std::string message, Failure::Kind kind = Failure::Kind::other) {
  return Failure{kind, std::move(message), std::nullopt};
}

// Keeps RE2 pattern errors out of the log.
RE2::Options quiet() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// ---- running a child process ----

struct Ran {
  bool started = false;
  std::string startError;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;

  bool ok() const { return started && !timedOut && signal == 0 && status == 0; }
  // The run failure as text, in the form "exit status 3".
  std::string failureText() const {
    if (!started) return startError;
    if (signal != 0) return "signal: " + std::string(strsignal(signal));
    return "exit status " + std::to_string(status);
  }
};

// Runs `argv` in its own process group with `cwd` as working folder (empty:
// ours), standard input from /dev/null and both outputs collected. When
// `timeout` passes, the whole group is killed; once the program itself has
// ended, whatever it left behind in its group is killed as well.
Ran runProcess(const std::vector<std::string>& argv, const std::string& cwd,
               std::chrono::milliseconds timeout, bool keepStderr = true) {
  Ran r;
  int outPipe[2], errPipe[2];
  // Both pipes are close-on-exec so their ends don't leak into the child; the dup2 copies onto 1
  // and 2 don't carry that flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    r.startError = fs::errnoText(errno);
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.startError = fs::errnoText(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input from /dev/null, so the child can never wait on our terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (keepStderr)
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group id 0 puts the child in a new group whose id equals its pid, which is what kill(-pid)
  // below targets.
  posix_spawnattr_setpgroup(&attr, 0);
  // Ignored signals stay ignored across exec; these three are reset to their default action, and
  // the empty mask unblocks every signal in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a usable path; it returns an error number
  // instead of setting errno.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes its write ends so the read ends reach end-of-file once the child and its
  // descendants have closed theirs.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    r.startError = "fork/exec " + argv[0] + ": " + fs::errnoText(rc);
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  r.started = true;

  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  bool open[2] = {true, true};
  // One poll over the pipes still open; a closed one gets fd -1, which poll skips. Each ready pipe
  // gets one read of up to 64 KiB; end-of-file or an error other than EINTR marks it closed.
  auto drain = [&](int waitMs) {
    for (int i = 0; i < 2; ++i) fds[i].fd = open[i] ? (i == 0 ? outPipe[0] : errPipe[0]) : -1;
    int n = poll(fds, 2, waitMs);
    if (n <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0)
        sinks[i]->append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        open[i] = false;
    }
  };
  // Waits in slices of at most 100 ms, or 10 ms sleeps once both pipes are closed, so the exit
  // check and the deadline are looked at often.
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      r.timedOut = true;
      break;
    }
    if (open[0] || open[1])
      drain(static_cast<int>(std::min<long long>(left.count(), 100)));
    else
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 10ms));
    // Has the program itself ended? (Not reaped yet, so its group id stays ours.)
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its pid cannot be reused and the group kill below
    // still reaches the right group.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      // Take what is already in the pipes, then stop: a child it left
      // behind must not hold us until the time-out.
      for (int i = 0; i < 64 && (open[0] || open[1]); ++i) {
        size_t before = r.out.size() + r.err.size();
        drain(0);
        if (r.out.size() + r.err.size() == before) break;
      }
      break;
    }
  }
  // Runs on every path: after a time-out it kills the child itself, after a normal exit only what
  // it left in its group.
  kill(-pid, SIGKILL);
  int status = 0;
  // Reaps the child, retrying when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(outPipe[0]);
  close(errPipe[0]);
  // A child killed by the time-out shows as signalled here, but ok() already fails on timedOut.
  if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

// ---- job folders ----

// A fresh owner-only folder "znxdoc-<digits>" in the temporary folder.
std::expected<std::string, Failure> makeJobFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // One generator per thread, seeded once; names have up to ten digits, and a collision (EEXIST)
  // is retried up to 100 times while any other mkdir error fails at once.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base + "/znxdoc-" + std::to_string(rng() % 10000000000ULL);
    if (mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return std::unexpected(failure("mkdir " + path + ": " + fs::errnoText(errno)));
  }
  return std::unexpected(failure("mkdir " + base + "/znxdoc-*: too many attempts"));
}

std::optional<Failure> writePrivate(const std::string& path, std::string_view bytes) {
  // O_NOFOLLOW refuses a symbolic link as the last path component; an existing file is truncated,
  // a new one is created with mode 0600.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure("open " + path + ": " + fs::errnoText(errno));
  size_t done = 0;
  // Loops over partial writes and retries writes interrupted by a signal.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return failure("write " + path + ": " + fs::errnoText(e));
    }
    done += static_cast<size_t>(n);
  }
  // A failing close is reported too, as delayed write errors can surface there.
  if (close(fd) != 0) return failure("close " + path + ": " + fs::errnoText(errno));
  return std::nullopt;
}

// Creates the folders from `root` down to the parent of `rel`, owner-only.
std::optional<Failure> makePrivateDirs(const std::string& root, std::string_view rel) {
  // For rel "a/b/c.png" this makes root/a, then root/a/b; a name without '/' creates nothing, and
  // existing folders are accepted.
  size_t at = 0;
  while ((at = rel.find('/', at)) != std::string_view::npos) {
    std::string dir = root + "/" + std::string(rel.substr(0, at));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return failure("mkdir " + dir + ": " + fs::errnoText(errno));
    ++at;
  }
  return std::nullopt;
}

// Removes the job folder however the job ends.
struct FolderGuard {
  std::string path;
  // Errors while deleting are ignored; an empty path means nothing to delete.
  ~FolderGuard() {
    if (path.empty()) return;
    std::error_code ec;
    sfs::remove_all(path, ec);
  }
};

// Holds one slot from the Slots counter for its lifetime, blocking until one is free; this bounds
// how many jobs run at once.
struct SlotGuard {
  Slots& slots;
  explicit SlotGuard(Slots& s) : slots(s) { slots.acquire(); }
  ~SlotGuard() { slots.release(); }
};

bool isExecutableFile(const std::string& path) { return isFile(path) && access(path.c_str(), X_OK) == 0; }

// The folder of our own executable via /proc/self/exe, or "" when that link can't be read.
std::string ownFolder() {
  std::error_code ec;
  auto self = sfs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return self.parent_path().string();
}

// The PNG files in the job's pages folder, ordered by pageNo; names without a page number get 0
// and sort first, and the stable sort keeps directory order among equal numbers. A missing folder
// yields an empty list.
std::vector<std::string> readPages(const std::string& folder) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const auto& e : sfs::directory_iterator(folder + "/pages", ec)) {
    std::string name = e.path().filename().string();
    if (name.size() >= 4 && name.ends_with(".png")) found.emplace_back(pageNo(name), e.path().string());
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> paths;
  for (auto& [n, p] : found) paths.push_back(std::move(p));
  return paths;
}

}  // namespace

// A Line of zero or less means no line is known, so only the message is shown.
std::string RenderError::text() const {
  if (Line <= 0) return Message;
  return "Zeile " + std::to_string(Line) + ": " + Message;
}

// Blocks on the condition variable until free_ is positive, then takes one.
void Slots::acquire() {
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return free_ > 0; });
  --free_;
}

// The waiter is notified after the lock is dropped.
void Slots::release() {
  {
    std::lock_guard l(mu_);
    ++free_;
  }
  cv_.notify_one();
}

// True for anything that exists and is not a folder; stat follows symbolic links.
bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> defaultLocations() {
  std::vector<std::string> out;
  if (std::string own = ownFolder(); !own.empty()) {
    out.push_back(own + "/znxdoc");
    out.push_back(own + "/znxdoc.exe");
  }
  return out;
}

// Search order: the given path, ZNXDOC_PATH, beside our own executable, each PATH entry (an empty
// entry means the current folder, then made absolute), then the two Program Files variables; ""
// when nothing is found. Only the PATH step also requires execute permission.
std::string Binary(std::string_view path) {
  if (!path.empty() && isFile(std::string(path))) return std::string(path);
  if (const char* env = std::getenv("ZNXDOC_PATH"); env && *env && isFile(env)) return env;
  for (const auto& candidate : defaultLocations())
    if (isFile(candidate)) return candidate;
  if (const char* p = std::getenv("PATH"); p && *p) {
    std::string_view rest = p;
    while (true) {
      size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/znxdoc";
      if (isExecutableFile(candidate)) {
        if (candidate.front() != '/') {
          if (auto abs = fs::makeAbsolute(candidate)) candidate = *abs;
        }
        return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* var : {"ProgramFiles", "ProgramW6432"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string candidate = std::string(v) + "/ZNX/znxdoc/znxdoc.exe";
    if (isFile(candidate)) return candidate;
  }
  return "";
}

// The first "znxdoc X.Y.Z" anywhere in the text; e.g. "znxdoc 0.16.2 (x)" gives {0,16,2}. A part
// too large for long long becomes 0.
std::optional<std::array<long long, 3>> semver(std::string_view text) {
  static const RE2 re("znxdoc (\\d+)\\.(\\d+)\\.(\\d+)", quiet());
  std::string a, b, c;
  if (!RE2::PartialMatch(text, re, &a, &b, &c)) return std::nullopt;
  std::array<long long, 3> out{};
  const std::string* parts[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(parts[i]->c_str(), &end, 10);
    out[i] = errno == ERANGE ? 0 : v;
  }
  return out;
}

Outcome<std::shared_ptr<Client>> New(std::string_view path, std::chrono::milliseconds timeout, int concurrency) {
  std::string bin = Binary(path);
  if (bin.empty()) return std::unexpected(failure(std::string(kNotFound), Failure::Kind::notFound));
  // Standard error goes to /dev/null here; only stdout carries the version.
  Ran r = runProcess({bin, "--version"}, "", kVersionTimeout, /*keepStderr=*/false);
  if (!r.ok()) {
    std::string cause = r.timedOut ? "signal: killed" : r.failureText();
    return std::unexpected(failure("znxdoc --version: " + cause));
  }
  std::string version(text::trimSpace(r.out));
  auto v = semver(version);
  static constexpr std::array<long long, 3> minimum{0, 16, 0};
  // Arrays compare element by element, so {0,15,9} fails, {0,16,0} and {1,0,0} pass; text with no
  // version counts as too old.
  if (!v || *v < minimum)
    return std::unexpected(failure(std::string(kTooOld) + ": " + version + ", mindestens " +
                                       std::string(kMinimumVersion) + " nötig",
                                   Failure::Kind::tooOld));
  if (timeout <= 0ms) timeout = kDefaultTimeout;
  if (concurrency <= 0) concurrency = kDefaultConcurrency;
  return std::make_shared<Client>(bin, version, timeout, concurrency);
}

Failure parseError(std::string_view stderrText, std::string_view runFailure) {
  std::string_view all = text::trimSpace(stderrText);
  if (all.empty()) return failure("znxdoc: " + std::string(runFailure));
  if (size_t nl = all.rfind('\n'); nl != std::string_view::npos) all = all.substr(nl + 1);
  std::string line(text::trimSpace(all));
  if (line.starts_with("znxdoc: ")) line.erase(0, 8);
  static const RE2 stepHead("^step \\d+ \\([a-z_]+\\): ", quiet());
  RE2::Replace(&line, stepHead, "");
  RenderError e{0, line};
  static const RE2 tail("\\bin line (\\d+): (.*)$", quiet());
  std::string number, message;
  if (RE2::PartialMatch(line, tail, &number, &message)) {
    errno = 0;
    long v = std::strtol(number.c_str(), nullptr, 10);
    // A number beyond int range becomes 0, i.e. no line.
    e.Line = errno == ERANGE || v > INT32_MAX ? 0 : static_cast<int>(v);
    e.Message = message;
  }
  Failure f = failure(e.text());
  f.render = std::move(e);
  return f;
}

// E.g. "doc_page_3.png" gives 3; a name without the pattern, or a number out of int range, gives
// 0.
int pageNo(std::string_view name) {
  static const RE2 re("_page_(\\d+)\\.png$", quiet());
  std::string number;
  if (!RE2::PartialMatch(name, re, &number)) return 0;
  errno = 0;
  long v = std::strtol(number.c_str(), nullptr, 10);
  return errno == ERANGE || v > INT32_MAX ? 0 : static_cast<int>(v);
}

// Only the first stdout line is parsed, without exceptions; anything that is not an object yields
// the default info. Each field is taken only when its type matches, pages outside int range
// becomes 0, and non-string warnings are skipped.
StepInfo parseStepInfo(std::string_view out) {
  StepInfo info;
  std::string_view first = out.substr(0, out.find('\n'));
  nlohmann::json j = nlohmann::json::parse(first, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return info;
  if (auto it = j.find("pages"); it != j.end() && it->is_number_integer()) {
    auto v = it->get<long long>();
    info.pages = v < 0 || v > INT32_MAX ? 0 : static_cast<int>(v);
  }
  if (auto it = j.find("title"); it != j.end() && it->is_string()) info.title = it->get<std::string>();
  if (auto it = j.find("renderer"); it != j.end() && it->is_string()) info.renderer = it->get<std::string>();
  if (auto it = j.find("warnings"); it != j.end() && it->is_array())
    for (const auto& w : *it)
      if (w.is_string()) info.warnings.push_back(w.get<std::string>());
  return info;
}

std::string scriptJSON(const std::vector<Step>& steps) {
  nlohmann::json script = nlohmann::json::array();  // sorted keys
  for (const auto& s : steps) {
    // Arguments that are not an object are sent as {}.
    script.push_back(nlohmann::json{{"args", s.args.is_object() ? s.args : nlohmann::json::object()},
                                    {"tool", s.tool}});
  }
  return script.dump();
}

// E.g. 250 gives "250ms", 1500 gives "1.5s", 60000 gives "1m0s", 3723004 gives "1h2m3.004s";
// trailing zeros of the fraction are dropped.
std::string durationText(std::chrono::milliseconds d) {
  long long ms = d.count();
  if (ms == 0) return "0s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  std::string secs = std::to_string(s);
  if (frac) {
    std::string f = std::to_string(frac);
    f.insert(0, 3 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    secs += "." + f;
  }
  if (h) return std::to_string(h) + "h" + std::to_string(m) + "m" + secs + "s";
  if (m) return std::to_string(m) + "m" + secs + "s";
  return secs + "s";
}

Outcome<bool> Client::run(const std::string& content, const std::string& baseDir, const std::string& layout,
                          const std::map<std::string, std::string>& files, const std::vector<Step>& steps,
                          const OnDone& onDone) const {
  // The slot is held through the whole job, callback included.
  SlotGuard slot(*sem_);
  auto folder = makeJobFolder();
  if (!folder) return std::unexpected(folder.error());
  // Declared after the slot guard, so the folder is deleted before the slot is freed, and only
  // after onDone in the return statement has run.
  FolderGuard guard{*folder};
  if (auto e = writePrivate(*folder + "/doc.md", content)) return std::unexpected(*e);
  if (!layout.empty())
    if (auto e = writePrivate(*folder + "/layout.yaml", layout)) return std::unexpected(*e);
  for (const auto& [name, bytes] : files) {
    // Each extra file lands at its name below the job folder, its subfolders created first.
    if (auto e = makePrivateDirs(*folder, name)) return std::unexpected(*e);
    if (auto e = writePrivate(*folder + "/" + name, bytes)) return std::unexpected(*e);
  }
  copyImages(content, baseDir, *folder);
  if (auto e = writePrivate(*folder + "/script.json", scriptJSON(steps))) return std::unexpected(*e);

  // Runs inside the job folder, so the script and every step argument can use paths relative to
  // it.
  Ran r = runProcess({bin_, "run", "--script", "script.json", "--root", *folder}, *folder, timeout_);
  if (!r.ok()) {
    // A time-out gets its own kind and message; any other failure is read from stderr.
    if (r.timedOut)
      return std::unexpected(failure("znxdoc: Zeitüberschreitung nach " + durationText(timeout_), Failure::Kind::timeout));
    return std::unexpected(parseError(r.err, r.failureText()));
  }
  return onDone(*folder, parseStepInfo(r.out));
}

// One md_to_pdf step; the callback reads doc.pdf and copies the step info, and the document is
// returned only when it succeeded.
Outcome<Document> Client::RenderPDF(const Request& request) const {
  Prepared prepared = Prepare(request.Markdown);
  ImageFiles images = imageFiles(prepared.text, request);
  Document doc;
  std::vector<Step> steps;
  nlohmann::json args = nlohmann::json::object();
  args["input"] = "doc.md";
  if (!request.Layout.empty()) args["layout"] = "layout.yaml";
  args["output"] = "doc.pdf";
  steps.push_back({"md_to_pdf", args});
  auto done = run(images.text, request.BaseDir, request.Layout, images.files, steps,
                  [&](const std::string& folder, const StepInfo& info) -> Outcome<bool> {
                    auto bytes = fs::readFile(folder + "/doc.pdf");
                    if (!bytes) return std::unexpected(failure(bytes.error().message));
                    doc.PDF = std::move(*bytes);
                    doc.Pages = info.pages;
                    doc.Title = info.title;
                    doc.Renderer = info.renderer;
                    doc.Warnings = info.warnings;
                    doc.Ignored = prepared.ignored;
                    return true;
                  });
  if (!done) return std::unexpected(done.error());
  return doc;
}

// Three steps: render doc.pdf, open it as document 1, export its pages at `dpi` into the pages
// folder. A single unreadable page image fails the whole result.
Outcome<Pages> Client::RenderPages(const Request& request, int dpi) const {
  if (dpi <= 0) dpi = kDefaultDpi;
  Prepared prepared = Prepare(request.Markdown);
  ImageFiles images = imageFiles(prepared.text, request);
  std::vector<Step> steps;
  nlohmann::json pdfArgs = nlohmann::json::object();
  pdfArgs["input"] = "doc.md";
  if (!request.Layout.empty()) pdfArgs["layout"] = "layout.yaml";
  pdfArgs["output"] = "doc.pdf";
  steps.push_back({"md_to_pdf", pdfArgs});
  nlohmann::json openArgs = nlohmann::json::object();
  openArgs["path"] = "doc.pdf";
  steps.push_back({"doc_open", openArgs});
  nlohmann::json exportArgs = nlohmann::json::object();
  exportArgs["doc"] = 1;
  exportArgs["dpi"] = dpi;
  exportArgs["folder"] = "pages";
  steps.push_back({"doc_export_images", exportArgs});
  Pages pages;
  auto done = run(images.text, request.BaseDir, request.Layout, images.files, steps,
                  [&](const std::string& folder, const StepInfo& info) -> Outcome<bool> {
                    for (const auto& p : readPages(folder)) {
                      auto bytes = fs::readFile(p);
                      if (!bytes) return std::unexpected(failure(bytes.error().message));
                      pages.Images.push_back(std::move(*bytes));
                    }
                    pages.Warnings = withoutPlaceholderWarnings(info.warnings);
                    pages.Ignored = prepared.ignored;
                    return true;
                  });
  if (!done) return std::unexpected(done.error());
  return pages;
}

}  // namespace tarnwick::pdf
