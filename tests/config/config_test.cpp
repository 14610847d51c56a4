/*
 * Checks the settings file format and the store built on it. `encode` writes a fixed layout:
 * two-space indent, fixed key order, `<>&` escaped, the three lists always written and empty
 * optional values left out. `decode` accepts looser input and rejects values of the wrong type.
 * `NewConfigManagerIn` places `tarnwick/config.json` under a base folder and writes defaults on
 * first start or over a damaged file. Every change made through the store saves the whole file.
 * The allow checks and `hostOf` decide which local paths and web hosts a document may reach.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

using tarnwick::config::AppConfig;
using tarnwick::config::ConfigManager;
using tarnwick::config::decode;
using tarnwick::config::encode;
using tarnwick::config::hostOf;
using tarnwick::config::NewConfigManagerIn;
using tarnwick::test::slurp;
using tarnwick::test::TempDir;

namespace {

// The exact bytes of an empty configuration: the three lists appear even when empty, the unset
// texts and the flag are omitted, and there is no final newline.
const std::string defaultsFile =
    "{\n  \"whitelisted_paths\": [],\n  \"whitelisted_urls\": [],\n  \"recent_files\": []\n}";

TEST(ConfigFormat, EncodesByteForByte) {
  struct Case {
    const char* name;
    AppConfig config;
    std::string file;
  };
  AppConfig full;
  full.whitelistedPaths = {"/home/a/Docs", "C:\\Docs"};
  full.whitelistedURLs = {"example.com"};
  full.recentFiles = {"/home/a/x.md"};
  full.documentRoot = "/home/a/Docs";
  full.pdfWatermark = "<b>ENTWURF</b> & \"Kopie\"";
  full.pdfPreviewNoImages = true;
  full.legacyVantorixURL = "https://vx.example/api?a=1&b=2";
  AppConfig odd;
  odd.pdfWatermark = std::string("tab\there\nline\x01 \xE2\x80\xA8 bad\xFF end\\");
  const Case cases[] = {
      {"defaults", AppConfig{}, defaultsFile},
      {"every key, in order, with <>& escaped", full,
       "{\n"
       "  \"whitelisted_paths\": [\n    \"/home/a/Docs\",\n    \"C:\\\\Docs\"\n  ],\n"
       "  \"whitelisted_urls\": [\n    \"example.com\"\n  ],\n"
       "  \"recent_files\": [\n    \"/home/a/x.md\"\n  ],\n"
       "  \"document_root\": \"/home/a/Docs\",\n"
       "  \"pdf_watermark\": \"\\u003cb\\u003eENTWURF\\u003c/b\\u003e \\u0026 \\\"Kopie\\\"\",\n"
       "  \"pdf_preview_no_images\": true,\n"
       "  \"vantorix_url\": \"https://vx.example/api?a=1\\u0026b=2\"\n"
       "}"},
      {"control characters, line separator, invalid UTF-8", odd,
       "{\n  \"whitelisted_paths\": [],\n  \"whitelisted_urls\": [],\n  \"recent_files\": [],\n"
       "  \"pdf_watermark\": \"tab\\there\\nline\\u0001 \\u2028 bad\\ufffd end\\\\\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.config), c.file);
  }
}

// Every field, including non-ASCII text and the old address, must survive `decode(encode(c))`
// unchanged.
TEST(ConfigFormat, RoundTripsEverySetting) {
  AppConfig c;
  c.whitelistedPaths = {"/a", "/b c"};
  c.whitelistedURLs = {"https://h.example:8443/x"};
  c.recentFiles = {"/a/ü.md"};
  c.documentRoot = "/a";
  c.pdfWatermark = "<script>&amp;</script>";
  c.pdfPreviewNoImages = true;
  c.legacyVantorixURL = "http://legacy";
  auto back = decode(encode(c));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
}

// `decode` treats a null or missing list as empty, ignores unknown keys, matches keys without
// letter case, and lets the later of two equal keys win. A wrong value type, broken JSON, an empty
// file or a top level that is not an object all fail.
TEST(ConfigFormat, DecodesWhatOthersWrote) {
  struct Case {
    const char* name;
    std::string file;
    bool ok;
    AppConfig want;
  };
  AppConfig recent;
  recent.recentFiles = {"/x.md"};
  AppConfig vantorix;
  vantorix.legacyVantorixURL = "http://v";
  AppConfig root;
  root.documentRoot = "/later";
  const Case cases[] = {
      {"null lists become empty lists",
       R"({"whitelisted_paths": null, "whitelisted_urls": null, "recent_files": null})",
       true,
       {}},
      {"absent lists become empty lists", "{}", true, {}},
      {"unknown keys are ignored", R"({"theme": "dark", "recent_files": ["/x.md"]})", true, recent},
      {"keys match without letter case", R"({"Recent_Files": ["/x.md"]})", true, recent},
      {"the old address is kept", R"({"vantorix_url": "http://v"})", true, vantorix},
      {"a later key wins", R"({"document_root": "/first", "DOCUMENT_ROOT": "/later"})", true, root},
      {"a byte-order mark is skipped", "\xEF\xBB\xBF{\"recent_files\": [\"/x.md\"]}", true, recent},
      {"invalid JSON", "{\"recent_files\": [", false, {}},
      {"empty file", "", false, {}},
      {"a list holding a number", R"({"recent_files": [1]})", false, {}},
      {"a text that is a number", R"({"document_root": 5})", false, {}},
      {"a flag that is a text", R"({"pdf_preview_no_images": "yes"})", false, {}},
      {"a list that is a text", R"({"whitelisted_paths": "/a"})", false, {}},
      {"not an object", R"(["/a"])", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.file);
    // ASSERT stops the case before `*got` is read when decoding failed.
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

// The base folder gets `tarnwick/config.json` appended. The folder is created and the defaults are
// written, with permission bits 0644.
TEST(ConfigStore, FirstStartWritesTheDefaults) {
  TempDir home;
  auto store = NewConfigManagerIn(home.path() + "/cfg");
  ASSERT_TRUE(store) << store.error().message;
  const std::string file = home.path() + "/cfg/tarnwick/config.json";
  EXPECT_EQ((*store)->Path(), file);
  EXPECT_EQ((*store)->Dir(), home.path() + "/cfg/tarnwick");
  EXPECT_EQ(slurp(file), defaultsFile);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The 0777 mask keeps only the permission bits of the mode.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE((*store)->GetRecentFiles().empty());
  EXPECT_EQ((*store)->GetPDFWatermark(), "");
  EXPECT_FALSE((*store)->GetPDFPreviewNoImages());
}

// A file that fails to decode is moved aside as `config.json.damaged`, and a fresh default file
// takes its place.
TEST(ConfigStore, DamagedFileIsReplacedAndKeptAside) {
  TempDir home;
  const std::string damaged = "{\"recent_files\": [\"/a.md\"";
  home.write("tarnwick/config.json", damaged);
  auto store = NewConfigManagerIn(home.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(slurp(home / "tarnwick/config.json"), defaultsFile);
  EXPECT_EQ(slurp(home / "tarnwick/config.json.damaged"), damaged);
  EXPECT_TRUE((*store)->GetRecentFiles().empty());
}

// Any setter rewrites the whole file. The null list is written back as `[]`, the unknown key `x`
// is dropped, and the old address stays last, after `document_root`.
TEST(ConfigStore, NullListLoadsEmptyAndIsWrittenBackAsList) {
  TempDir home;
  home.write(
      "tarnwick/config.json",
      R"({"whitelisted_paths": ["/d"], "recent_files": null, "vantorix_url": "http://v", "x": 1})");
  auto store = NewConfigManagerIn(home.path());
  ASSERT_TRUE(store);
  EXPECT_TRUE((*store)->GetRecentFiles().empty());
  ASSERT_TRUE((*store)->SetDocumentRoot("/d"));
  EXPECT_EQ(
      slurp(home / "tarnwick/config.json"),
      "{\n  \"whitelisted_paths\": [\n    \"/d\"\n  ],\n  \"whitelisted_urls\": [],\n"
      "  \"recent_files\": [],\n  \"document_root\": \"/d\",\n  \"vantorix_url\": \"http://v\"\n}");
}

// The store cannot be made where the folder path is taken by a file or where folders cannot be
// created.
TEST(ConfigStore, FolderThatCannotBeCreatedMeansNoStore) {
  TempDir home;
  home.write("file", "x");
  EXPECT_FALSE(NewConfigManagerIn(home / "file"));  // a file where the folder should be
  EXPECT_FALSE(NewConfigManagerIn("/proc/self"));   // not even root may create folders there
}

// Adding an entry that is already present moves it to the front, and the list is cut to ten.
// Trace: the rounds end with same, 11, 10, …; SAME is then put in front, giving SAME, same, 11 …
// 4.
TEST(ConfigStore, RecentFilesKeepTenMostRecentFirstWithoutDuplicates) {
  TempDir home;
  ConfigManager store(home / "config.json");
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(store.AddRecentFile("/docs/" + std::to_string(i) + ".md"));
    ASSERT_TRUE(store.AddRecentFile("/docs/same.md"));
  }
  ASSERT_TRUE(store.AddRecentFile("/docs/SAME.md"));  // another letter case is another entry
  auto list = store.GetRecentFiles();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], "/docs/SAME.md");
  EXPECT_EQ(list[1], "/docs/same.md");
  EXPECT_EQ(list[2], "/docs/11.md");
  EXPECT_EQ(list[9], "/docs/4.md");
  // Each add is saved at once, so the file on disk matches the list in memory.
  auto onDisk = decode(slurp(store.Path()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->recentFiles, list);
}

// Duplicates are skipped only on exact text: the trailing slash makes a second path entry, while
// the URL added twice is stored once. Each add saves the file, as the removal below shows.
TEST(ConfigStore, AllowListsStoreEntriesAsAdded) {
  TempDir home;
  ConfigManager store(home / "config.json");
  ASSERT_TRUE(store.AddPath("/home/a/Docs"));
  ASSERT_TRUE(store.AddPath("/home/a/Docs"));
  ASSERT_TRUE(store.AddPath("/home/a/Docs/"));
  ASSERT_TRUE(store.AddURL("https://Example.com/x"));
  ASSERT_TRUE(store.AddURL("https://Example.com/x"));
  auto c = store.Snapshot();
  EXPECT_EQ(c.whitelistedPaths, (std::vector<std::string>{"/home/a/Docs", "/home/a/Docs/"}));
  EXPECT_EQ(c.whitelistedURLs, (std::vector<std::string>{"https://Example.com/x"}));
  // Saved even when nothing changed.
  std::filesystem::remove(store.Path());
  ASSERT_TRUE(store.AddPath("/home/a/Docs"));
  EXPECT_EQ(decode(slurp(store.Path()))->whitelistedPaths, c.whitelistedPaths);
}

// `IsPathAllowed` resolves `.`, `..` and doubled slashes before comparing. An entry allows itself
// and everything below it, ending only at a separator, so `Docs2` and `Docs-old` fail. Letter case
// counts, and `Docs/../secret.md` leaves the folder. A relative entry is taken against the working
// folder, and an empty path is refused.
TEST(ConfigStore, PathCheckComparesExactlyOnThisPlatform) {
  TempDir home;
  ConfigManager store(home / "config.json");
  ASSERT_TRUE(store.AddPath("/home/a/Docs/"));
  ASSERT_TRUE(store.AddPath("/srv/single.md"));
  ASSERT_TRUE(store.AddPath("relative-entry"));
  struct Case {
    std::string path;
    bool allowed;
  };
  // The working folder is read so the relative entry can be tried as an absolute path beneath it.
  const auto cwd = std::filesystem::current_path().string();
  const Case cases[] = {
      {"/home/a/Docs", true},
      {"/home/a/Docs/sub/deep/x.md", true},
      {"/home/a/Docs/../Docs/x.md", true},
      {"//home//a/Docs/./x.md", true},
      {"/home/a/docs/x.md", false},  // another folder where letter case counts
      {"/home/a/DOCS", false},
      {"/home/a/Docs2/x.md", false},
      {"/home/a/Docs-old/x.md", false},
      {"/home/a/Docs/../secret.md", false},
      {"/home/a", false},
      {"/srv/single.md", true},
      {"/srv/single.md.bak", false},
      {cwd + "/relative-entry/x.png", true},  // entries are taken against the working folder too
      {"relative-entry/x.png", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(store.IsPathAllowed(c.path), c.allowed);
  }
}

// `IsURLAllowed` compares the host of the address with the host of each entry, without letter
// case, and allows that host or any name ending in a dot and that host. Scheme, port and path play
// no part, so `badexample.com` and `example.com.evil.net` fail. A blank entry matches nothing, and
// the address with two `@` is not taken for example.com.
TEST(ConfigStore, AddressCheckMatchesHostAndSubdomains) {
  TempDir home;
  ConfigManager store(home / "config.json");
  ASSERT_TRUE(store.AddURL("example.com"));
  ASSERT_TRUE(store.AddURL("https://Docs.Internal:8443/wiki/page"));
  ASSERT_TRUE(store.AddURL("intranet"));
  ASSERT_TRUE(store.AddURL("[::1]"));
  ASSERT_TRUE(store.AddURL("   "));
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a", true},
      {"http://cdn.example.com:8080/img.png", true},
      {"https://EXAMPLE.COM", true},
      {"https://badexample.com/", false},
      {"https://example.com.evil.net/", false},
      {"ftp://docs.internal/x", true},
      {"https://a.docs.internal/", true},
      {"intranet", true},
      {"http://intranet/x", true},
      {"http://[::1]:3000/", true},
      {"https://user@example.com@evil.net/", false},
      {"", false},
      {"   ", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(store.IsURLAllowed(c.url), c.allowed);
  }
}

// `hostOf` trims spaces, lowercases, and drops the scheme, user part, port, path, query and
// fragment. It removes IPv6 brackets and decodes percent escapes. A port that is not a number, a
// space inside the address, a bad scheme or empty input gives an empty host.
TEST(ConfigHost, ReadsTheHostOfAddressesAndBareNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://Example.COM/path?q#f", "example.com"},
      {"  example.com:8080/x  ", "example.com"},
      {"http://user:pw@host.example:1/", "host.example"},
      {"http://[2001:DB8::1]:80/", "2001:db8::1"},
      {"intranet", "intranet"},
      {"http://host:port/", ""},
      {"http://exa mple.com/", ""},
      {"ht tp://x", ""},
      {"", ""},
      {"http://caf%C3%A9.example/", "caf\xC3\xA9.example"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(hostOf(in), want);
  }
}

// Eight threads each add 25 distinct paths, so all 200 must be kept. The file on disk must equal
// the final in-memory state, not an older save.
TEST(ConfigStore, ConcurrentChangesEndWithTheNewestSnapshot) {
  TempDir home;
  ConfigManager store(home / "config.json");
  constexpr int threads = 8, perThread = 25;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        std::string entry = "/p/" + std::to_string(t) + "/" + std::to_string(i);
        ASSERT_TRUE(store.AddPath(entry));
        ASSERT_TRUE(store.AddRecentFile(entry));
        // A thread sees its own entry allowed right after adding it.
        EXPECT_TRUE(store.IsPathAllowed(entry));
      }
    });
  for (auto& th : pool) th.join();
  auto onDisk = decode(slurp(store.Path()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->whitelistedPaths.size(), size_t{threads * perThread});
  EXPECT_EQ(*onDisk, store.Snapshot());
  // No temporary files are left behind.
  int files = 0;
  // The comma expression counts each folder entry, and `(void)e` only marks the loop variable as
  // used.
  for (auto& e : std::filesystem::directory_iterator(home.path())) ++files, (void)e;
  EXPECT_EQ(files, 1);
}

}  // namespace
