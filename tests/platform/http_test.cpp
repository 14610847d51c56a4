// Link checks against a real HTTP server on the loopback address.
#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A loopback HTTP server on a free port, served from its own thread. Every handler appends "METHOD
// path Range User-Agent" to seen under mu, and the tests clear and compare that list around each
// check. httplib answers HEAD through the Get routes, which is why handlers test req.method.
struct LinkServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::vector<std::string> seen;  // "METHOD path range user-agent"

  LinkServer() {
    // Handlers run on server threads, hence the lock.
    auto record = [this](const httplib::Request& req) {
      std::lock_guard l(mu);
      seen.push_back(req.method + " " + req.path + " " + req.get_header_value("Range") + " " +
                     req.get_header_value("User-Agent"));
    };
    server.Get("/ok", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("fine", "text/plain");
    });
    server.Get("/head-refused", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      if (req.method == "HEAD") {
        res.status = 405;
      } else {
        res.status = 206;
        res.set_content(std::string(100000, 'x'), "text/plain");
      }
    });
    server.Get("/missing", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 404;
    });
    server.Get("/broken", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = req.method == "HEAD" ? 501 : 500;
    });
    server.Get("/moved", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("/ok");
    });
    server.Get("/slow", [=](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // Binding first makes the port known before listening starts; listen_after_bind blocks, so it
    // runs on the thread.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() does nothing until the server runs: wait for it.
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LinkServer() {
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

// checkReachable starts with HEAD. A 405 or 501 answer is retried once as a GET for a single byte
// (Range bytes=0-0), but a 404 is not. Redirects are followed with HEAD, and the scheme is
// case-insensitive. Non-HTTP schemes, a missing host or a non-address send nothing. An absent
// Range header shows up as two spaces.
TEST(LinkCheck, AnswersWhetherTheAddressIsReachable) {
  LinkServer s;
  struct Case {
    std::string address;
    bool reachable;
    std::vector<std::string> requests;
  };
  const std::string ua = "Tarnwick (link check)";
  const Case cases[] = {
      {s.url("/ok"), true, {"HEAD /ok  " + ua}},
      {s.url("/head-refused"),
       true,
       {"HEAD /head-refused  " + ua, "GET /head-refused bytes=0-0 " + ua}},
      {s.url("/missing"), false, {"HEAD /missing  " + ua}},
      {s.url("/broken"), false, {"HEAD /broken  " + ua, "GET /broken bytes=0-0 " + ua}},
      {s.url("/moved"), true, {"HEAD /moved  " + ua, "HEAD /ok  " + ua}},
      {"HTTP://127.0.0.1:" + std::to_string(s.port) + "/ok", true, {"HEAD /ok  " + ua}},
      {"ftp://127.0.0.1:" + std::to_string(s.port) + "/ok", false, {}},
      {"file:///etc/passwd", false, {}},
      {"http:///nohost", false, {}},
      {"not an address", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    {
      std::lock_guard l(s.mu);
      s.seen.clear();
    }
    EXPECT_EQ(tarnwick::http::checkReachable(c.address), c.reachable);
    std::lock_guard l(s.mu);
    EXPECT_EQ(s.seen, c.requests);
  }
}

TEST(LinkCheck, AServerThatDoesNotAnswerInTimeIsUnreachable) {
  LinkServer s;
  // The handler sleeps 1500 ms, well past the 300 ms limit.
  EXPECT_FALSE(tarnwick::http::checkReachable(s.url("/slow"), 300ms));
  // Nothing listens on a port that was just closed.
  int port;
  {
    // Leaving the scope stops the server and frees its port.
    LinkServer gone;
    port = gone.port;
  }
  EXPECT_FALSE(tarnwick::http::checkReachable("http://127.0.0.1:" + std::to_string(port) + "/"));
}

}  // namespace
