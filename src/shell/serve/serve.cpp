/*
 * Serves the application over loopback HTTP. run parses --port, makes a random token, blocks
 * SIGINT and SIGTERM, and builds the App with a ServeShell. The pre-routing handler checks Host
 * and token on every request before any route sees it. The routes serve the call bridge, an event
 * stream read from the shell's event log, and test endpoints that queue dialog answers and read
 * state; every other GET goes through the asset handler. Shutdown always goes through shell.quit,
 * which wakes the stopper thread; the stopper then stops the server so listen_after_bind returns.
 */
#include "shell/serve/serve.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/asset_handler.h"
#include "app/call_message.h"
#include "platform/log.h"
#include "shell/serve/serve_shell.h"

namespace tarnwick::serve {
namespace {

constexpr const char* transportScript = "<script>window.__tarnwickTransport=\"http\"</script>";

// Reads 24 bytes from /dev/urandom and writes them as 48 lowercase hex digits. An empty result
// means the read failed, and run then refuses to start.
std::string randomToken() {
  unsigned char bytes[24];
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // A short read counts as a failure; there is no retry.
  bool ok = fd >= 0 && ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) ::close(fd);
  if (!ok) return "";
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// An Accept-Encoding value without the `br` coding.
std::string withoutBrotli(std::string_view value) {
  // Splits on commas and keeps each remaining item with its parameters, dropping items named br
  // and empty ones. For `gzip, br;q=1, deflate` it gives `gzip, deflate`.
  std::string out;
  size_t start = 0;
  // `<=` lets the item after the last comma be processed; start then passes size and the loop
  // ends.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view item = value.substr(start, comma - start);
    std::string_view name = item.substr(0, item.find(';'));
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != "br" && !name.empty()) {
      if (!out.empty()) out += ", ";
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      out += item;
    }
    start = comma + 1;
  }
  return out;
}

// Every byte is compared whatever the position of the first difference, so the time taken depends
// only on the length. An empty value never matches, so a missing header or parameter cannot pass.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Returns the value of the first `name=` pair, with leading spaces skipped. A cookie whose name
// only begins with `name` fails because the next character must be '='. Returns empty when the
// name is absent.
std::string cookieValue(const std::string& header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    std::string_view part = std::string_view(header).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

void reply(httplib::Response& res, int status, std::string body, const std::string& type) {
  res.status = status;
  res.set_content(std::move(body), type.c_str());
}

// The successful result text is spliced in unquoted. Failures also get status 200, with ok false
// and the message, so the page reads the outcome from the body.
void answerCall(app::App& application, const httplib::Request& req, httplib::Response& res) {
  auto result = app::runCallMessage(application, req.body);
  std::string body = result ? R"({"ok":true,"result":)" + *result + "}"
                            : app::jsonText(Json{{"ok", false}, {"error", result.error().message}});
  reply(res, 200, std::move(body), "application/json");
}

int usage(const std::string& message) {
  std::cerr << "tarnwick serve: " << message << "\nusage: tarnwick serve [--port N]\n";
  return 2;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  // 0 asks for any free port.
  int port = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view value;
    // Each --port replaces the one before. A trailing `--port` with no value after it falls
    // through to the unknown-argument branch.
    if (args[i] == "--port" && i + 1 < args.size())
      value = args[++i];
    else if (args[i].starts_with("--port="))
      value = std::string_view(args[i]).substr(7);
    else
      return usage("unknown argument: " + args[i]);
    // The whole value must be digits: `80x` leaves p short of the end and fails, and an empty
    // value fails too.
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc() || p != value.data() + value.size() || port < 0 || port > 65535)
      return usage("--port takes a number from 0 to 65535");
  }
  const std::string token = randomToken();
  if (token.empty()) {
    std::cerr << "tarnwick serve: no random source for the token\n";
    return 1;
  }

  // Signals are taken by one thread that stops the server cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread is created, so every later thread inherits the mask and only the
  // sigwait below takes these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto application = app::NewApp();
  ServeShell shell;
  application->setShell(&shell);
  application->loadExtensions();

  httplib::Server server;
  const std::string hostOk1 = "127.0.0.1:", hostOk2 = "localhost:";
  // Set once the port is bound. The handlers read it by reference, so they compare against the
  // real port even when 0 was asked for.
  int boundPort = 0;

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string portText = std::to_string(boundPort);
    if (host != hostOk1 + portText && host != hostOk2 + portText) {
      reply(res, 403, "forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The token may come as a query parameter, the X-Tarnwick-Token header or the tarnwick_token
    // cookie; any one of them is enough.
    bool authorised =
        sameSecret(req.get_param_value("token"), token) ||
        sameSecret(req.get_header_value("X-Tarnwick-Token"), token) ||
        sameSecret(cookieValue(req.get_header_value("Cookie"), "tarnwick_token"), token);
    if (!authorised) {
      reply(res, 403, "forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The HTTP library compresses with brotli at its top quality, which takes
    // seconds for the page's script; gzip is as good here and fast.
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    if (auto it = headers.find("Accept-Encoding"); it != headers.end())
      it->second = withoutBrotli(it->second);
    // A token given in the URL is stored as a cookie, so later requests for scripts, styles and
    // bridge calls pass without it. HttpOnly hides the cookie from page scripts, and
    // SameSite=Strict keeps it off requests from other sites.
    if (req.has_param("token"))
      res.set_header("Set-Cookie",
                     "tarnwick_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    // Unhandled lets the request go on to the routes below.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/__bridge/call", [&](const httplib::Request& req, httplib::Response& res) {
    answerCall(*application, req, res);
  });
  server.Get("/__bridge/events", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    // Only events from now on: a page that connects late has no use for old ones.
    auto seen = std::make_shared<size_t>(shell.eventCount());
    res.set_chunked_content_provider(
        "text/event-stream", [&, seen](size_t, httplib::DataSink& sink) {
          // Returning false ends the stream, so open streams close once quit is set.
          if (shell.quitting()) return false;
          // Waits up to ten seconds and wakes early on quit. With no event, an SSE comment line is
          // sent and the loop comes round to check quitting again.
          auto next =
              shell.nextEvent(*seen, std::chrono::steady_clock::now() + std::chrono::seconds(10));
          // With seen at 4, events_[4] goes out as `data: {...}` and seen becomes 5.
          std::string chunk = next ? "data: " + next->second.dump() + "\n\n" : ": keep-alive\n\n";
          if (next) *seen = next->first;
          return sink.write(chunk.data(), chunk.size());
        });
  });
  // Test only. The whole body is refused with 400 unless it is an array of strings, so ["a", 1]
  // adds nothing.
  server.Post("/__test/answers", [&](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, bad JSON parses to a discarded value, which is_array rejects.
    Json list = Json::parse(req.body, nullptr, false);
    std::vector<std::string> answers;
    if (!list.is_array())
      return reply(res, 400, "a JSON array of texts\n", "text/plain; charset=utf-8");
    for (const auto& a : list) {
      if (!a.is_string())
        return reply(res, 400, "a JSON array of texts\n", "text/plain; charset=utf-8");
      answers.push_back(a.get<std::string>());
    }
    shell.addAnswers(answers);
    reply(res, 204, "", "text/plain");
  });
  server.Get("/__test/state", [&](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, shell.state().dump(), "application/json");
  });
  // The catch-all is registered last, so the specific GET routes above take their own paths first.
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    app::HttpRequest r;
    r.method = req.method;
    r.target = req.target;
    for (const auto& [k, v] : req.headers) r.addHeader(k, v);
    app::HttpResponse a = app::handleAsset(*application, r);
    std::string type = a.header("Content-Type");
    std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
    // Only the page itself, at / or /index.html with any query, gets the script inserted right
    // after `<head>` (6 characters), so the page finds window.__tarnwickTransport set to "http". A
    // page without `<head>` is served unchanged.
    if ((path == "/" || path == "/index.html") && a.status == 200) {
      size_t head = a.body.find("<head>");
      if (head != std::string::npos) a.body.insert(head + 6, transportScript);
    }
    // Both are left to set_content, which sets them from the body; after the insert the asset's
    // length no longer matches the body.
    for (const auto& [k, v] : a.headers)
      if (k != "Content-Type" && k != "Content-Length") res.set_header(k, v);
    res.status = a.status;
    res.set_content(std::move(a.body), type.empty() ? "application/octet-stream" : type.c_str());
  });

  // bind_to_any_port returns the chosen port or a negative value. A failed bind on a fixed port
  // becomes -1, so both failures are caught below.
  boundPort = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (boundPort <= 0) {
    std::cerr << "tarnwick serve: cannot listen on 127.0.0.1"
              << (port ? ":" + std::to_string(port) : "") << '\n';
    return 1;
  }
  // endl flushes, so a script reading stdout gets the URL and token at once.
  std::cout << "serving http://127.0.0.1:" << boundPort << "/?token=" << token << std::endl;

  std::thread stopper([&] {
    // Detached because it may never return: without a signal it stays in sigwait until the process
    // exits.
    std::thread signalWaiter([&] {
      int sig = 0;
      sigwait(&signals, &sig);
      shell.quit();
    });
    signalWaiter.detach();
    shell.waitForQuit();
    server.stop();
  });
  bool ok = server.listen_after_bind();
  // Covers listen_after_bind returning without a quit, as when listening fails, so the stopper
  // wakes and join cannot block for ever.
  shell.quit();
  stopper.join();
  // Detaches the shell before the local ServeShell goes out of scope.
  application->setShell(nullptr);
  return ok ? 0 : 1;
}

}  // namespace tarnwick::serve
