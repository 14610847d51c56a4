// Call messages of the web view's bridge, run against the real service table.
#include "app/call_message.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/fake_shell.h"
#include "app/services.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

using namespace tarnwick;

namespace {

// Each test wires a FakeShell into an App with no config store, so calls that reach the shell
// leave traces in fields such as shell.title.
struct BridgeCall : ::testing::Test {
  test::FakeShell shell;
  app::App app{nullptr};
  void SetUp() override { app.setShell(&shell); }

  // The id is fnv1a32 of "main.App." plus the operation name. The name travels too, and the bridge
  // compares the two.
  static std::string message(const std::string& name, Json args) {
    return Json{{"id", app::fnv1a32("main.App." + name)}, {"name", name}, {"args", std::move(args)}}
        .dump();
  }
};

TEST_F(BridgeCall, AnswersWithTheResultsJsonText) {
  auto version = app::runCallMessage(app, message("GetVersion", Json::array()));
  ASSERT_TRUE(version) << version.error().message;
  // Results come back as JSON text. A string result is quoted, and an operation with no result
  // answers "null".
  EXPECT_EQ(*version, Json(app::versionText()).dump());

  auto title = app::runCallMessage(app, message("SetWindowTitle", {"Notes — draft"}));
  ASSERT_TRUE(title) << title.error().message;
  EXPECT_EQ(*title, "null");
  EXPECT_EQ(shell.title, "Notes — draft");

  // The name and an empty argument list may be left out.
  const std::uint32_t id = app::fnv1a32("main.App.GetFileTitle");
  auto bare = app::runCallMessage(app, Json{{"id", id}, {"args", {"/a/b c.md"}}}.dump());
  ASSERT_TRUE(bare) << bare.error().message;
  // The file title is the last path segment, with its space kept.
  EXPECT_EQ(*bare, "\"b c.md\"");
  EXPECT_TRUE(app::runCallMessage(app, Json{{"id", app::fnv1a32("main.App.GetVersion")}}.dump()));
}

TEST_F(BridgeCall, MalformedMessagesFailWithAText) {
  const std::uint32_t version = app::fnv1a32("main.App.GetVersion");
  const std::uint32_t title = app::fnv1a32("main.App.SetWindowTitle");
  // Each case breaks one layer: JSON parsing, the object shape, the id as an unsigned 32-bit
  // number (so -1 and 4294967296 fail), the id lookup, agreement between name and id, and finally
  // the arguments' form, count and types.
  const std::pair<std::string, std::string> cases[] = {
      {"", "malformed call message: not JSON"},
      {"{\"id\": 1,", "malformed call message: not JSON"},
      {"[1, 2]", "malformed call message: not a JSON object"},
      {"{}", "malformed call message: \"id\" must be an operation number"},
      {R"({"id": "GetVersion"})", "malformed call message: \"id\" must be an operation number"},
      {R"({"id": -1})", "malformed call message: \"id\" must be an operation number"},
      {R"({"id": 4294967296})", "malformed call message: \"id\" must be an operation number"},
      {R"({"id": 1})", "unknown operation id 1"},
      {Json{{"id", version}, {"name", 7}}.dump(),
       "malformed call message: \"name\" must be a text"},
      {Json{{"id", version}, {"name", "ReadFile"}}.dump(),
       "operation id " + std::to_string(version) + " is GetVersion, not ReadFile"},
      {Json{{"id", title}, {"args", {5}}}.dump(),
       "argument 1 (text) of SetWindowTitle must be string, got number"},
      {Json{{"id", title}, {"args", Json::array()}}.dump(),
       "SetWindowTitle takes 1 argument, got 0"},
      {Json{{"id", title}, {"args", "x"}}.dump(),
       "arguments of SetWindowTitle must be a JSON array"},
  };
  for (const auto& [msg, failure] : cases) {
    SCOPED_TRACE(msg);
    auto r = app::runCallMessage(app, msg);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().message, failure);
  }
  EXPECT_EQ(shell.title, "") << "no failed call reached the shell";
}

TEST_F(BridgeCall, OperationFailuresReachThePageUnchanged) {
  const std::string missing = "/nonexistent-folder/notes.md";
  auto r = app::runCallMessage(app, message("ReadFile", {missing}));
  ASSERT_FALSE(r);
  // The text is compared with fs::readFile's own error for the same path, so the bridge must pass
  // the text on with no prefix.
  EXPECT_EQ(r.error().message, fs::readFile(missing).error().message);
}

TEST_F(BridgeCall, ResultBytesThatAreNotUtf8BecomeReplacementCharacters) {
  test::TempDir dir;
  const std::string file = dir.write("latin1.md", "caf\xe9 ok");
  auto r = app::runCallMessage(app, message("ReadFile", {file}));
  ASSERT_TRUE(r) << r.error().message;
  // The lone byte 0xE9 is not valid UTF-8, so the answer carries the three-byte replacement
  // character in its place, and the rest of the text is kept.
  EXPECT_EQ(*r, "\"caf\xEF\xBF\xBD ok\"");
}

TEST(EventData, JsonTextOrNothing) {
  // No data gives an empty text. A JSON null is a different case and is written as "null".
  EXPECT_EQ(app::eventDataText(std::nullopt), "");
  EXPECT_EQ(app::eventDataText(Json("de")), "\"de\"");
  EXPECT_EQ(app::eventDataText(Json::array({"/a b/c.md"})), "[\"/a b/c.md\"]");
  EXPECT_EQ(app::eventDataText(Json(nullptr)), "null") << "a null value is still a value";
}

}  // namespace
