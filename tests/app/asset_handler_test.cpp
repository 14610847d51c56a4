/*
 * Drives handleAsset with hand-built HttpRequest values and checks the status, body and headers of
 * each response. The LocalResource fixture builds an App whose config file sits in a temporary
 * folder. It writes files into that folder, whitelists folders through the App, and then requests
 * the files by absolute path on the /local-resource route. The cases cover the order in which
 * refusals are chosen, content types and security headers, byte ranges and date conditions, and
 * symbolic links. EmbeddedPage covers the built-in page with no config store, and the last test
 * covers how HttpRequest folds header names.
 */
#include "app/asset_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/app.h"
#include "support/temp_dir.h"

using tarnwick::app::App;
using tarnwick::app::handleAsset;
using tarnwick::app::HttpRequest;
using tarnwick::app::HttpResponse;
using tarnwick::app::queryEscape;
using tarnwick::test::TempDir;

namespace {

// Each test gets a fresh temporary folder and a fresh App, so files written and folders
// whitelisted in one test are not seen by another.
struct LocalResource : ::testing::Test {
  TempDir dir;
  // The App's config store points at config.json inside the temporary folder, not at any shared
  // location.
  App app{std::make_unique<tarnwick::config::ConfigManager>(dir / "config.json")};
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "0123456789";

  // The whole path is escaped into the path query parameter so that absolute paths with slashes
  // arrive intact. Header names are passed lower-case, matching what HttpRequest::addHeader
  // stores.
  HttpResponse get(const std::string& path, std::map<std::string, std::string> headers = {},
                   const std::string& method = "GET") {
    return handleAsset(app,
                       HttpRequest{method, "/local-resource?path=" + queryEscape(path), headers});
  }
  // ASSERT_TRUE inside a void helper returns only from this helper on failure, so the calling test
  // goes on.
  void allow(const std::string& folder) { ASSERT_TRUE(app.AddPathToWhitelist(folder)); }
};

TEST_F(LocalResource, RefusalsInTheirOrder) {
  dir.write("pics/a.png", png);
  dir.write("pics/notes.md", "# x");
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Nothing is whitelisted here. A missing, empty or relative path, or a bad escape even after
  // another parameter, gives 400. An unsupported extension gives 403 even for the file noext,
  // which was never written. Only a supported file outside the whitelist gets "forbidden".
  const Case cases[] = {
      {"/local-resource", 400, "bad request\n"},
      {"/local-resource?path=", 400, "bad request\n"},
      {"/local-resource?path=pics%2Fa.png", 400, "bad request\n"},
      {"/local-resource?other=1&path=%zz", 400, "bad request\n"},
      {"/local-resource?path=" + queryEscape(dir / "pics/notes.md"), 403,
       "unsupported file type\n"},
      {"/local-resource?path=" + queryEscape(dir / "pics/noext"), 403, "unsupported file type\n"},
      {"/local-resource?path=" + queryEscape(dir / "pics/a.png"), 403, "forbidden\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse r = handleAsset(app, HttpRequest{"GET", c.target, {}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // Every refusal is plain UTF-8 text, whatever its status.
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(LocalResource, ServesAllowedImagesByType) {
  dir.write("pics/a.png", png);
  dir.write("pics/photo.JPG", "jpeg");
  dir.write("pics/d.svg", "<svg/>");
  dir.write("pics/manual.pdf", "%PDF-1.4");
  allow(dir / "pics");
  struct Case {
    std::string file;
    std::string type;
    bool policy;
  };
  // Only SVG expects a script-blocking Content-Security-Policy, and only PDF expects
  // Content-Disposition: attachment. photo.JPG shows that the extension match ignores case.
  for (const auto& c : {Case{"a.png", "image/png", false}, Case{"photo.JPG", "image/jpeg", false},
                        Case{"d.svg", "image/svg+xml", true},
                        Case{"manual.pdf", "application/pdf", false}}) {
    SCOPED_TRACE(c.file);
    HttpResponse r = get(dir / ("pics/" + c.file));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Content-Security-Policy"), c.policy ? "script-src 'none'" : "");
    EXPECT_FALSE(r.header("Last-Modified").empty());
    EXPECT_EQ(r.header("Content-Disposition"), c.file.ends_with(".pdf") ? "attachment" : "");
  }
  EXPECT_EQ(get(dir / "pics/a.png").body, png);
  // The folder sub does not exist, so a 200 means the .. is removed by text before the whitelist
  // check and the file lookup.
  EXPECT_EQ(get(dir / "pics/sub/../a.png").status, 200) << "cleaned before the check";
  EXPECT_EQ(get(dir / "pics/missing.png").status, 404);
  // HEAD keeps the status and reports the full 18-byte Content-Length, but sends an empty body.
  HttpResponse head = get(dir / "pics/a.png", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(png.size()));
}

TEST_F(LocalResource, RangesAndConditionalRequests) {
  const std::string file = dir.write("pics/a.png", png);
  allow(dir / "pics");
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  const Case cases[] = {
      {"bytes=0-3", 206, png.substr(0, 4), "bytes 0-3/18"},
      {"bytes=10-", 206, png.substr(10), "bytes 10-17/18"},
      {"bytes=-2", 206, png.substr(16), "bytes 16-17/18"},
      {"bytes=5-999999", 206, png.substr(5), "bytes 5-17/18"},
      {"bytes=18-20", 416, "invalid range: failed to overlap\n", "bytes */18"},
      {"bytes=0-99999999999999999999999", 416, "invalid range: failed to overlap\n", "bytes */18"},
      {"bytes=3-1", 416, "invalid range: failed to overlap\n", "bytes */18"},
      {"items=0-1", 416, "invalid range: failed to overlap\n", "bytes */18"},
      {"bytes=0-1,4-5", 200, png, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    HttpResponse r = get(file, {{"range", c.range}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Range"), c.contentRange);
  }
  // The Last-Modified value from a plain GET is sent back unchanged, so an equal date gives 304. A
  // date long past gives 200 for If-Modified-Since and 412 for If-Unmodified-Since.
  const std::string modified = get(file).header("Last-Modified");
  EXPECT_EQ(get(file, {{"if-modified-since", modified}}).status, 304);
  EXPECT_EQ(get(file, {{"if-modified-since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 200);
  EXPECT_EQ(get(file, {{"if-unmodified-since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 412);
  EXPECT_EQ(
      get(file, {{"range", "bytes=0-0"}, {"if-range", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status,
      200)
      << "a stale If-Range gets the whole file";
}

// A file link and a folder link inside pics both lead to secret and are refused. The alias link
// sits outside pics but leads into it, and it is allowed. So the check uses the resolved target,
// not the path as requested.
TEST_F(LocalResource, SymbolicLinksAreJudgedByWhereTheyPoint) {
  dir.write("secret/key.png", "secret");
  const std::string inside = dir.write("pics/ok.png", png);
  std::filesystem::create_symlink(dir / "secret/key.png", dir / "pics/escape.png");
  std::filesystem::create_symlink(dir / "secret", dir / "pics/secretdir");
  std::filesystem::create_symlink(dir / "pics", dir / "alias");
  allow(dir / "pics");
  EXPECT_EQ(get(dir / "pics/escape.png").status, 403);
  EXPECT_EQ(get(dir / "pics/secretdir/key.png").status, 403);
  EXPECT_EQ(get(inside).status, 200);
  EXPECT_EQ(get(dir / "alias/ok.png").status, 200) << "a link to an allowed folder stays allowed";
}

// With a null config store, "/" serves the index whatever its query. Its first /assets/ reference
// is cut out up to the closing quote and requested, which shows the embedded script can be
// fetched.
TEST(EmbeddedPage, ServesTheIndexAndAssets) {
  App app(nullptr);
  HttpResponse index = handleAsset(app, HttpRequest{"GET", "/?browse=%2Fx&path=", {}});
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<div id=\"app\""), std::string::npos);
  size_t src = index.body.find("/assets/");
  ASSERT_NE(src, std::string::npos);
  std::string asset = index.body.substr(src, index.body.find('"', src) - src);
  HttpResponse script = handleAsset(app, HttpRequest{"GET", asset, {}});
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.header("Content-Type").find("javascript"), std::string::npos);
  // Unknown names and paths that climb with .., plain or escaped, all get a 404 with an empty
  // body.
  for (const char* missing : {"/nope.js", "/../../etc/passwd", "/assets/%2e%2e/index.html.x"}) {
    SCOPED_TRACE(missing);
    HttpResponse r = handleAsset(app, HttpRequest{"GET", missing, {}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(handleAsset(app, HttpRequest{"GET", "/local-resource?path=%2Fa.png", {}}).body,
            "forbidden\n")
      << "without a store every file is forbidden";
}

}  // namespace

namespace {

// Names are stored lower-case, so Accept and ACCEPT share one entry whose values join with ", " in
// arrival order. The map's ordering puts accept before range.
TEST(HttpRequestHeaders, NamesAreLowerCasedAndRepeatsFold) {
  HttpRequest r;
  r.addHeader("Range", "bytes=0-1");
  r.addHeader("Accept", "image/png");
  r.addHeader("ACCEPT", "image/*");
  EXPECT_EQ(r.headers, (std::map<std::string, std::string>{{"accept", "image/png, image/*"},
                                                           {"range", "bytes=0-1"}}));
}

}  // namespace
