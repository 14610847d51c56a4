// `tarnwick serve` refuses requests that could come from anywhere but a
// test on this machine holding the token.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/services.h"
#include "platform/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

using tarnwick::Json;
using tarnwick::test::Child;
using tarnwick::test::TempDir;

namespace {

// Each test starts a fresh `serve` process whose home and config folders lie inside its own
// TempDir, then learns the port and token from the process's first line of output.
struct Serve : ::testing::Test {
  TempDir home;
  std::unique_ptr<Child> server;
  int port = 0;
  std::string token;

  void SetUp() override {
    tarnwick::test::ProcessOptions o;
    // Pointing HOME and XDG_CONFIG_HOME into the temp folder keeps anything the server reads or
    // writes away from the real user's settings.
    o.env = {{"XDG_CONFIG_HOME", home / "config"}, {"HOME", home.path()}};
    // Port 0 lets the server pick a free port, so tests never clash; the port it chose is only
    // known from the line it prints.
    server =
        std::make_unique<Child>(std::vector<std::string>{TARNWICK_BIN, "serve", "--port", "0"}, o);
    // readLine waits up to ten seconds and returns "" on time-out or end, which then fails the
    // prefix assertion with the empty line shown.
    std::string line = server->readLine();
    const std::string prefix = "serving http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    port = std::stoi(line.substr(prefix.size()));
    // 7 is the length of "?token=", so the token is everything after it to the end of the line.
    token = line.substr(line.find("?token=") + 7);
    ASSERT_GE(token.size(), 32u);
  }

  // Sends one request and gives its HTTP status, or -1 when no response came; any method other
  // than "GET" posts an empty JSON object.
  int status(const std::string& path, httplib::Headers headers, const std::string& method = "GET") {
    httplib::Client c("127.0.0.1", port);
    auto r =
        method == "GET" ? c.Get(path, headers) : c.Post(path, headers, "{}", "application/json");
    return r ? r->status : -1;
  }
};

TEST_F(Serve, OnlyTheTokenOnTheLoopbackHostGetsIn) {
  struct Case {
    const char* name;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const Case cases[] = {
      {"no token", "/", {}, 403},
      {"wrong token", "/?token=" + std::string(token.size(), '0'), {}, 403},
      {"token in the query", "/?token=" + token, {}, 200},
      {"token in the header", "/", {{"X-Tarnwick-Token", token}}, 200},
      {"token in the cookie", "/", {{"Cookie", "a=b; tarnwick_token=" + token}}, 200},
      {"another host name",
       "/?token=" + token,
       {{"Host", "attacker.example:" + std::to_string(port)}},
       403},
      {"another port", "/?token=" + token, {{"Host", "127.0.0.1:1"}}, 403},
      {"localhost", "/?token=" + token, {{"Host", "localhost:" + std::to_string(port)}}, 200},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE puts the case name on any failure inside this loop iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status(c.path, c.headers), c.status);
  }
  httplib::Client c("127.0.0.1", port);
  auto page = c.Get("/?token=" + token);
  ASSERT_TRUE(page);
  // The page must not allow cross-origin reads, must set its cookie HttpOnly, and must carry the
  // transport script marker.
  EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
  EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
  EXPECT_NE(page->body.find("__tarnwickTransport"), std::string::npos);
  // The bridge endpoint is guarded like the page: a POST without any token is refused.
  EXPECT_EQ(status("/__bridge/call", {}, "POST"), 403);
}

TEST_F(Serve, CallsAndDialogAnswers) {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers auth{{"X-Tarnwick-Token", token}};
  // Parses the reply body, or gives a null Json when the request got no response at all.
  auto post = [&](const Json& msg) {
    auto r = c.Post("/__bridge/call", auth, msg.dump(), "application/json");
    return r ? Json::parse(r->body) : Json();
  };
  // Operations are addressed by id, the fnv1a32 hash of "main.App." plus the name; the name is
  // sent alongside.
  auto call = [&](const std::string& name, Json args) {
    return post(
        {{"id", tarnwick::app::fnv1a32("main.App." + name)}, {"name", name}, {"args", args}});
  };
  EXPECT_EQ(call("GetVersion", Json::array()), Json::parse(R"({"ok":true,"result":"1.9.1"})"));
  EXPECT_EQ(call("SetUnsavedChanges", {"yes"})["error"],
            "argument 1 (flag) of SetUnsavedChanges must be boolean, got string");
  // An id that matches no operation is reported even though the message carries no name.
  EXPECT_EQ(post({{"id", 1}, {"args", Json::array()}})["error"], "unknown operation id 1");
  // Without a queued answer the server has no dialog to show, so OpenFile fails.
  EXPECT_EQ(call("OpenFile", Json::array())["error"], "no dialog available");
  const std::string file = home.write("a.md", "# A");
  // Queues the file path as the answer to the next dialog, which OpenFile then uses and returns
  // together with the file's content.
  ASSERT_TRUE(c.Post("/__test/answers", auth, Json::array({file}).dump(), "application/json"));
  EXPECT_EQ(call("OpenFile", Json::array())["result"], Json({{"path", file}, {"content", "# A"}}));
  // CloseApp must answer before the process ends; wait() then reaps it, and exit status 0 is
  // required.
  EXPECT_TRUE(call("CloseApp", Json::array())["ok"]);
  EXPECT_EQ(server->wait(), 0) << "closing the app ends the server";
}

}  // namespace

TEST_F(Serve, PageAssetsAreNeverBrotliCompressed) {
  // Top-quality brotli of the page's script took seconds per request; the
  // server answers a browser that offers it with gzip instead.
  httplib::Client c("127.0.0.1", port);
  // Without this the client would undo the encoding and the Content-Encoding checks would see the
  // decoded body.
  c.set_decompress(false);
  httplib::Headers auth{{"X-Tarnwick-Token", token}};
  auto page = c.Get("/", auth);
  ASSERT_TRUE(page);
  // The asset URL is cut from the page's HTML, from "/assets/" up to the next double quote.
  size_t at = page->body.find("/assets/");
  ASSERT_NE(at, std::string::npos);
  std::string asset = page->body.substr(at, page->body.find('"', at) - at);
  struct Case {
    std::string offer;
    std::string coding;
  };
  // Whenever gzip is offered it is used, even when br has the higher q; offering only br gives no
  // encoding, so get_header_value returns "".
  const Case cases[] = {{"gzip, deflate, br", "gzip"}, {"br;q=1.0, gzip;q=0.5", "gzip"}, {"br", ""}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.offer);
    httplib::Headers h = auth;
    h.emplace("Accept-Encoding", k.offer);
    auto r = c.Get(asset, h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.coding);
  }
}
