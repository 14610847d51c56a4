// The command-line contract, run against the real program.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

using tarnwick::Json;
using tarnwick::test::ProcessOptions;
using tarnwick::test::ProcessResult;
using tarnwick::test::run;
using tarnwick::test::slurp;
using tarnwick::test::TempDir;

namespace {

// Each test gets its own configuration folder and working folder.
struct Cli : ::testing::Test {
  // One temporary folder serves as configuration home, HOME and working folder, so tests share no
  // state.
  TempDir home;
  // XDG_CONFIG_HOME points at home/config, which is why configFile reads
  // home/config/tarnwick/config.json.
  ProcessOptions options() const {
    ProcessOptions o;
    o.cwd = home.path();
    o.env = {{"XDG_CONFIG_HOME", home / "config"}, {"HOME", home.path()}};
    return o;
  }
  // Puts the binary and its "call" subcommand in front of the operation words. The words are taken
  // by value, so the caller's vector is left as it was.
  ProcessResult call(std::vector<std::string> words, ProcessOptions o) const {
    words.insert(words.begin(), {TARNWICK_BIN, "call"});
    return run(words, o);
  }
  ProcessResult call(std::vector<std::string> words) const {
    return call(std::move(words), options());
  }
  std::string configFile() const { return slurp(home / "config/tarnwick/config.json"); }
};

// The first run writes a configuration with three empty lists. Results are printed as JSON, while
// --version prints the bare text.
TEST_F(Cli, VersionAndFirstStart) {
  auto r = call({"GetVersion"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"1.9.1\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      configFile(),
      "{\n  \"whitelisted_paths\": [],\n  \"whitelisted_urls\": [],\n  \"recent_files\": []\n}");
  EXPECT_EQ(run({TARNWICK_BIN, "--version"}).out, "1.9.1\n");
}

// A relative name is saved against the working folder, and the absolute path is both returned and
// recorded as a recent file.
TEST_F(Cli, SaveFileWritesInTheWorkingFolderAndRemembersIt) {
  auto r = call({"SaveFile", "notes.md", "\"hello\""});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = home / "notes.md";
  EXPECT_EQ(r.out, Json(path).dump() + "\n");
  EXPECT_EQ(slurp(path), "hello");
  auto config = Json::parse(configFile());
  EXPECT_EQ(config["recent_files"][0], path);

  // "\"hello\"" above was parsed as a JSON string; "x" fails to parse and is written as given.
  // Recent files keep the newest first.
  auto again = call({"SaveFile", "other.md", "x"});  // not JSON: taken as the text itself
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(slurp(home / "other.md"), "x");
  config = Json::parse(configFile());
  EXPECT_EQ(config["recent_files"], Json::array({home / "other.md", path}));
}

// "-" takes the whole argument list as a JSON array from standard input; input that is not JSON is
// misuse, status 2.
TEST_F(Cli, ArgumentsFromStandardInput) {
  auto o = options();
  o.input = R"(["from-stdin.md", "line 1\nline 2\n"])";
  auto r = call({"SaveFile", "-"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(home / "from-stdin.md"), "line 1\nline 2\n");
  o.input = "not json";
  EXPECT_EQ(call({"SaveFile", "-"}, o).status, 2);
}

// Status 2 marks misuse (unknown operation, wrong count or type of arguments, bad option) and
// status 1 a failure while running. In both cases standard output stays empty.
TEST_F(Cli, ExitStatusTellsFailureFromMisuse) {
  home.write("folder/x", "");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;  // expected in standard error
  };
  const Case cases[] = {
      {{"NoSuchOperation"}, 2, "unknown operation: NoSuchOperation"},
      {{}, 2, "no operation named"},
      {{"GetVersion", "1"}, 2, "GetVersion takes 0 arguments, got 1"},
      {{"ReadFile"}, 2, "ReadFile takes 1 argument, got 0"},
      {{"SetUnsavedChanges", "yes"}, 2, "must be boolean, got string"},
      {{"ReadFile", "42"}, 2, "must be string, got number"},
      {{"--log-level", "loud", "GetVersion"}, 2, "--log-level takes"},
      {{"ReadFile", "missing.md"}, 1, "open missing.md: No such file or directory"},
      {{"ReadFile", "folder"}, 1, "read folder: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto r = call(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// --answer supplies a dialog's reply and may also follow the operation name. An empty answer
// cancels: OpenFile then fails with status 1, while SaveFileAs succeeds with an empty path. With
// no answer at all there is no dialog.
TEST_F(Cli, DialogsAreAnsweredInOrder) {
  const std::string file = home.write("in.md", "# In\r\n");
  auto opened = call({"--answer", file, "OpenFile"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(Json::parse(opened.out), Json({{"path", file}, {"content", "# In\r\n"}}));

  auto cancelled = call({"OpenFile", "--answer="});
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_EQ(cancelled.err, "user cancelled selection\n");

  auto none = call({"OpenFile"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "no dialog available\n");

  auto saveAsCancelled = call({"--answer", "", "SaveFileAs", "x.md", "text"});
  EXPECT_EQ(saveAsCancelled.status, 0);
  EXPECT_EQ(saveAsCancelled.out, "\"\"\n");

  // Two dialogs in one operation: no root yet, so it asks for one, then opens it.
  std::filesystem::create_directories(home / "docs");
  // Standard error shows a "window browse" event, and the chosen folder is stored as
  // document_root.
  auto root = call({"--answer", home / "docs", "OpenDocumentRoot"});
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_NE(root.err.find("window browse"), std::string::npos) << root.err;
  EXPECT_EQ(Json::parse(configFile())["document_root"], home / "docs");
}

// Events go to standard error as "event", the name, then the JSON payload; the result stays on
// standard output.
TEST_F(Cli, EventsAndLogGoToStandardError) {
  auto r = call({"MenuNewTab"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err, "event menu-new-tab null\n");

  home.write("a.md", "A");
  auto quiet = call({"ReadFile", "a.md"});
  EXPECT_EQ(quiet.out, "\"A\"\n");
  EXPECT_EQ(quiet.err, "");
  auto loud = call({"--log-level", "debug", "ReadFile", "a.md"});
  EXPECT_EQ(loud.out, "\"A\"\n");
  // At debug level, info lines about each operation are written as well.
  EXPECT_NE(loud.err.find("info ReadFile: Reading file path=a.md"), std::string::npos) << loud.err;
}

TEST_F(Cli, ContentOutsideJSONTextIsKeptWhenWritten) {
  // Bytes that are not UTF-8 cannot be a JSON string; the word is taken as is.
  const std::string raw = "caf\xE9 \xFF\r\n";
  auto r = call({"SaveFile", "latin1.md", raw});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(home / "latin1.md"), raw);
  auto back = call({"ReadFile", "latin1.md"});
  ASSERT_EQ(back.status, 0);
  // Reading back turns each invalid byte into one U+FFFD replacement character and keeps the CRLF.
  EXPECT_EQ(Json::parse(back.out), "caf\xEF\xBF\xBD \xEF\xBF\xBD\r\n")
      << "shown with replacement characters";
}

TEST_F(Cli, WithoutAConfigurationFolderTheProgramRunsOn) {
  auto o = options();
  // A configuration folder under /proc cannot be created. Saving still works, but adding to the
  // whitelist fails with status 1.
  o.env["XDG_CONFIG_HOME"] = "/proc/self/none";
  auto r = call({"SaveFile", "n.md", "x"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(home / "n.md"), "x");
  auto allowed = call({"AddPathToWhitelist", "/tmp"}, o);
  EXPECT_EQ(allowed.status, 1);
}

// "methods" prints the operation table as a JSON array of 75 entries, each with a name, an
// unsigned id and typed arguments.
TEST(CliMethods, ListsTheTable) {
  auto r = run({TARNWICK_BIN, "methods"});
  ASSERT_EQ(r.status, 0);
  auto table = Json::parse(r.out);
  ASSERT_TRUE(table.is_array());
  EXPECT_EQ(table.size(), 75u);
  const Json& first = table[0];
  EXPECT_EQ(first["name"], "AddPathToWhitelist");
  EXPECT_TRUE(first["id"].is_number_unsigned());
  EXPECT_EQ(first["args"], Json::parse(R"([{"name":"path","type":"string"}])"));
}

}  // namespace

// Each browse operation is run on the fixture through the program. On success the expected text is
// searched for in standard output, which holds JSON, so quotes inside rendered HTML show up
// escaped. On failure it is searched for in standard error.
TEST_F(Cli, BrowseOperationsOnTheFixtureFolder) {
  const std::string docs = std::string(TARNWICK_TESTS_DIR) + "/browse/docs";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string part;  // in standard output, or in standard error on failure
  };
  const Case cases[] = {
      {{"BrowseTree", docs}, 0, R"({"path":"getting-started/install.md","title":"Installation")"},
      {{"BrowseRender", docs, "qm", "github"}, 0, R"(<a data-md=\"qm/SOP-QM-001.md\">)"},
      {{"BrowseSearch", docs, "Kühlräume"}, 0, R"("path":"qm/SOP-QM-001.md")"},
      {{"BrowseLinks", docs, "index.md", R"(["qm/SOP-QM-001.md","x.md"])"},
       0,
       R"({"qm/SOP-QM-001.md":{"kind":"md","path":"qm/SOP-QM-001.md"},"x.md":{"kind":"broken")"},
      {{"BrowseDocuments", docs}, 0, R"("refNo":"SOP-QM-002")"},
      {{"BrowseSource", docs, "qm"}, 0, "null"},
      {{"BrowseSource", docs, "escape.md"}, 1, "security violation: escape.md is outside root " + docs},
      {{"BrowseRender", docs, "/etc/passwd", "github"}, 1, "absolute paths not allowed: /etc/passwd"},
      {{"BrowseTree", docs + "/index.md"}, 1, "root path is not a directory: " + docs + "/index.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto r = call(c.words);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.part), std::string::npos) << where;
  }
}
