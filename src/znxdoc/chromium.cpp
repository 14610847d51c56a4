/*
 * Prints a local HTML page to PDF with a headless Chromium that has a throw-away profile and no
 * network, and speaks the DevTools protocol over a pipe of NUL-separated JSON messages. The
 * browser sees the pipe as fds 3 (commands in) and 4 (replies and events out). Browser owns the
 * process group and both pipe ends. Its call() matches replies by id and queues the events it
 * passes, so that waitFor() can find them later. printPage drives the fixed order: version,
 * target, flattened session, print media, navigate, load event, the page's ready promise,
 * printToPDF, then close. One deadline, set from the request's timeout, bounds every read.
 * Failures travel as Failure exceptions and leave printPage as the unexpected string.
 */
#include "znxdoc/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

// The parent's environment, copied and filtered for the child.
extern char** environ;

namespace tarnwick::znxdoc {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Thrown inside this file only; printPage turns its message into the returned error.
struct Failure {
  std::string message;
};

// Decodes the standard base64 alphabet that printToPDF's data field uses. bits starts at -8 so a
// byte is written once eight bits are pending. For "TWFu": after T, W bits is 4 and
// (value>>4)&0xff is 77 'M', then 97 'a' after F and 110 'n' after u.
std::string base64Decode(std::string_view in) {
  // Built once; every byte outside the alphabet maps to -1.
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < chars.size(); ++i) t[static_cast<unsigned char>(chars[i])] = static_cast<int>(i);
    return t;
  }();
  std::string out;
  out.reserve(in.size() * 3 / 4);
  int value = 0, bits = -8;
  for (unsigned char c : in) {
    const int d = table[c];
    // Padding '=' and line breaks fall here and are skipped, so they never shift the bit count.
    if (d < 0) continue;
    value = (value << 6) | d;
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

// The browser process (its own process group: it starts helpers) and the
// two ends of its debugging pipe.
class Browser {
 public:
  // The deadline is fixed here, so startup, navigation and printing all share one timeout.
  Browser(const fs::path& chromium, const PrintRequest& request) : deadline_(Clock::now() + request.timeout) {
    int toBrowser[2], fromBrowser[2];
    // Close-on-exec keeps these ends out of the browser; the child hands over only the copies
    // placed at fds 3 and 4.
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0)
      throw Failure{fmt::format("Pipe für Chromium: {}", std::strerror(errno))};

    // With --remote-debugging-pipe the browser reads protocol commands on fd 3 and writes on fd 4.
    std::vector<std::string> args = {
        chromium.string(),
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + request.profile.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-sync",
        "--disable-breakpad",
        "--disable-crash-reporter",
        "--disable-client-side-phishing-detection",
        "--disable-domain-reliability",
        "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication,InterestFeedContentSuggestions",
        "--metrics-recording-only",
        "--no-pings",
        // No network at all: no proxy, and no name resolves.
        "--no-proxy-server",
        "--host-resolver-rules=MAP * ~NOTFOUND",
        "--disable-gpu",
        "--hide-scrollbars",
        "--mute-audio",
        "--font-render-hinting=none",
        "about:blank",
    };
    // The sandbox cannot start as root; anyone else keeps it.
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");

    // The browser's home and caches are the throw-away profile too.
    std::vector<std::string> env;
    // Home, XDG and proxy variables are dropped here, so the values set below and
    // --no-proxy-server are the only ones the browser sees.
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
          entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("http_proxy=") || entry.starts_with("https_proxy=") ||
          entry.starts_with("HTTP_PROXY=") || entry.starts_with("HTTPS_PROXY=") || entry.starts_with("all_proxy=") ||
          entry.starts_with("ALL_PROXY="))
        continue;
      env.emplace_back(entry);
    }
    const auto home = request.profile / "home";
    fs::create_directories(home);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());

    // Prepared before fork, together with logPath, so the child needs no allocation between fork
    // and execve.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    log_ = request.profile / "chromium.log";
    const std::string logPath = log_.string();

    pid_ = fork();
    if (pid_ < 0) throw Failure{fmt::format("Chromium startet nicht: {}", std::strerror(errno))};
    if (pid_ == 0) {
      // Set in both child and parent: whichever runs first, the group exists before any
      // kill(-pid_) can target it.
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDONLY);
      const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null >= 0) dup2(null, 0);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      // fd 3: what the browser reads, fd 4: what it writes.
      const int in = dup(toBrowser[0]);
      const int out = dup(fromBrowser[1]);
      // Exit code 127 without a protocol reply; the parent then reads end of file and reports the
      // log tail.
      if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    // The parent drops the child's ends so that a read sees end of file once the browser is gone.
    close(toBrowser[0]);
    close(fromBrowser[1]);
    write_ = toBrowser[1];
    read_ = fromBrowser[0];
  }

  // Closing the pipe first lets the browser notice it is abandoned. The wait then polls every 10
  // ms for up to 3 s before killing the group.
  ~Browser() {
    if (write_ >= 0) close(write_);
    if (read_ >= 0) close(read_);
    if (pid_ > 0) {
      // A polite close was asked for already; whatever is left goes now.
      const auto until = Clock::now() + std::chrono::seconds(3);
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > until) {
          kill(-pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Helpers of the group that outlive the main process.
      kill(-pid_, SIGKILL);
    }
  }

  // Kills the whole group at once; pid_ = -1 makes the destructor skip its wait.
  void kill_now() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      kill(-pid_, SIGKILL);
      pid_ = -1;
    }
  }

  // Ids count up from 1, one per call. Replies to other ids are dropped, messages with a method
  // are queued as events, and an error reply throws with its message, or the whole error object
  // when it has none.
  Json call(const std::string& method, Json params = Json::object(), const std::string& session = "") {
    const int id = ++lastId_;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    send(message.dump());
    for (;;) {
      Json reply = next();
      if (reply.contains("id") && reply["id"] == id) {
        if (reply.contains("error")) throw Failure{fmt::format("{}: {}", method, reply["error"].value("message", reply["error"].dump()))};
        return reply.value("result", Json::object());
      }
      if (reply.contains("method")) events_.push_back(std::move(reply));
    }
  }

  // Queued events are searched first, oldest first. An empty session matches only messages without
  // a sessionId, that is, browser-level ones.
  Json waitFor(std::string_view method, const std::string& session) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)["method"] == method && it->value("sessionId", "") == session) {
        Json event = std::move(*it);
        events_.erase(it);
        return event;
      }
    }
    for (;;) {
      Json message = next();
      if (message.value("method", "") == method && message.value("sessionId", "") == session) return message;
      if (message.contains("method")) events_.push_back(std::move(message));
    }
  }

  // Reads at most the last 2000 bytes of the browser's stdout/stderr log and keeps the last line
  // that is not blank, for the end-of-file message.
  std::string logTail() const {
    std::error_code ec;
    const auto size = fs::file_size(log_, ec);
    if (ec || size == 0) return {};
    FILE* f = std::fopen(log_.c_str(), "rb");
    if (!f) return {};
    std::string text(std::min<uintmax_t>(size, 2000), '\0');
    std::fseek(f, -static_cast<long>(text.size()), SEEK_END);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    // The last line that says something.
    std::string last;
    size_t at = 0;
    while (at < text.size()) {
      const auto end = std::min(text.find('\n', at), text.size());
      auto line = text.substr(at, end - at);
      if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
      at = end + 1;
    }
    return last;
  }

 private:
  // Each protocol message ends with a NUL byte. Partial writes and EINTR are retried; any other
  // error, such as EPIPE with SIGPIPE ignored, means the browser has ended.
  void send(const std::string& text) {
    std::string data = text;
    data.push_back('\0');
    size_t done = 0;
    while (done < data.size()) {
      const auto n = ::write(write_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Failure{"Chromium ist unerwartet beendet"};
      }
      done += static_cast<size_t>(n);
    }
  }

  // Returns the first complete message already buffered and keeps the rest. Malformed JSON becomes
  // a discarded value rather than an exception.
  Json next() {
    for (;;) {
      const auto end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return Json::parse(message, nullptr, false);
      }
      // poll waits at most 1000 ms per round so the deadline is checked again. With 2500 ms left
      // the waits are 1000, 1000, then 500.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) throw Failure{"Zeitüberschreitung beim Drucken"};
      pollfd p{read_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready < 0 && errno != EINTR) throw Failure{fmt::format("Chromium: {}", std::strerror(errno))};
      if (ready <= 0) continue;
      char chunk[65536];
      const auto n = ::read(read_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 is end of file: the browser closed its end or exited.
      if (n <= 0) {
        auto tail = logTail();
        throw Failure{tail.empty() ? std::string("Chromium ist unerwartet beendet") : "Chromium ist unerwartet beendet: " + tail};
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  Clock::time_point deadline_;
  pid_t pid_ = -1;
  int write_ = -1, read_ = -1;
  int lastId_ = 0;
  std::string buffer_;
  std::deque<Json> events_;
  fs::path log_;
};

bool executable(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A non-empty ZNXDOC_CHROMIUM decides alone; if it is not executable the result is empty and PATH
// is not searched. Otherwise each name is tried over all PATH entries before the next name. Empty
// entries, as in "/a::/b", are skipped by end > at.
fs::path findChromium() {
  if (const char* chosen = std::getenv("ZNXDOC_CHROMIUM"); chosen && *chosen) return executable(chosen) ? fs::path(chosen) : fs::path();
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    size_t at = 0;
    while (at <= dirs.size()) {
      const auto end = std::min(dirs.find(':', at), dirs.size());
      const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
      if (end > at && executable(candidate)) return candidate;
      at = end + 1;
    }
  }
  return {};
}

std::expected<Printed, std::string> printPage(const fs::path& chromium, const PrintRequest& request) {
  // A write to a dead browser then fails with an error instead of ending this process.
  signal(SIGPIPE, SIG_IGN);
  try {
    Browser browser(chromium, request);
    try {
      Printed printed;
      const auto version = browser.call("Browser.getVersion");
      // Takes the digits between the first '/' and the next '.', so a product "Name/120.0.1"
      // yields "chromium 120".
      static const std::regex major(R"(/(\d+)\.)");
      std::smatch m;
      const std::string product = version.value("product", "");
      printed.renderer = std::regex_search(product, m, major) ? "chromium " + m[1].str() : "chromium";

      const auto target = browser.call("Target.createTarget", {{"url", "about:blank"}});
      // flatten lets session commands go over the same pipe, tagged with sessionId.
      const auto attached =
          browser.call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}});
      const std::string session = attached.value("sessionId", "");
      browser.call("Page.enable", Json::object(), session);
      // Laid out as on paper from the start, so that what the page measures
      // (fields that fill the rest of a page) is what gets printed.
      browser.call("Emulation.setEmulatedMedia", {{"media", "print"}}, session);
      const auto nav = browser.call("Page.navigate", {{"url", "file://" + request.page.string()}}, session);
      if (nav.contains("errorText") && !nav["errorText"].get<std::string>().empty())
        throw Failure{"Druckseite lädt nicht: " + nav["errorText"].get<std::string>()};
      browser.waitFor("Page.loadEventFired", session);

      // awaitPromise waits for window.znxdocReady if it is a promise, and returnByValue returns
      // its result as JSON. The page must answer with an object carrying title and warnings.
      const auto ready = browser.call(
          "Runtime.evaluate", {{"expression", "window.znxdocReady"}, {"awaitPromise", true}, {"returnByValue", true}}, session);
      if (ready.contains("exceptionDetails")) {
        const auto& details = ready["exceptionDetails"];
        std::string text = details.contains("exception") ? details["exception"].value("description", "") : "";
        if (text.empty()) text = details.value("text", "unbekannter Fehler");
        // Only the first line of the exception text is kept.
        throw Failure{"Druckseite: " + text.substr(0, text.find('\n'))};
      }
      if (!ready.contains("result") || !ready["result"].contains("value") || !ready["result"]["value"].is_object())
        throw Failure{"Die Druckseite hat nicht geantwortet (Skript blockiert?)"};
      const auto answer = ready["result"]["value"];
      printed.title = answer.value("title", "");
      for (const auto& w : answer.value("warnings", Json::array()))
        if (w.is_string()) printed.warnings.push_back(w.get<std::string>());

      // preferCSSPageSize takes the paper size from the page's CSS. The outline request also asks
      // for a tagged PDF.
      const auto pdf = browser.call("Page.printToPDF",
                                    {{"printBackground", true},
                                     {"preferCSSPageSize", true},
                                     {"displayHeaderFooter", false},
                                     {"generateDocumentOutline", request.outline},
                                     {"generateTaggedPDF", request.outline}},
                                    session);
      // Decoding that yields no bytes, because data is missing or empty, counts as failure.
      printed.pdf = base64Decode(pdf.value("data", ""));
      if (printed.pdf.empty()) throw Failure{"Chromium lieferte kein PDF"};
      try {
        browser.call("Browser.close");
      } catch (const Failure&) {
        // Closing is courtesy; the process group ends either way.
      }
      return printed;
    } catch (...) {
      browser.kill_now();
      throw;
    }
  } catch (const Failure& failure) {
    return std::unexpected(failure.message);
  } catch (const std::exception& e) {
    // Other standard exceptions, for example from creating the profile directories, are reported
    // with a Chromium prefix.
    return std::unexpected(std::string("Chromium: ") + e.what());
  }
}

}  // namespace tarnwick::znxdoc
