// `tarnwick lint` against a small folder of documents, run as the real program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

using tarnwick::Json;
using tarnwick::test::ProcessOptions;
using tarnwick::test::ProcessResult;
using tarnwick::test::run;
using tarnwick::test::TempDir;
using testing::HasSubstr;

namespace {

// The fixture folder is the default working folder for each run, so the paths in the expected
// output are relative to it; TARNWICK_TESTS_DIR comes from the build.
const std::string kFixtures = std::string(TARNWICK_TESTS_DIR) + "/cli/lint-fixtures";

// Puts the binary and the `lint` subcommand in front of the given words. The words are taken by
// value, so inserting at the front leaves the caller's list untouched.
ProcessResult lint(std::vector<std::string> words, const std::string& cwd = kFixtures) {
  words.insert(words.begin(), {TARNWICK_BIN, "lint"});
  ProcessOptions o;
  o.cwd = cwd;
  return run(words, o);
}

// With no path given, lint checks the working folder. The status is 1 because at least one finding
// is an error, and nothing goes to standard error.
TEST(Lint, ChecksTheFolderInCompilerForm) {
  auto r = lint({});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // Sorted by path, then position; plain Markdown, other file types and
  // hidden folders are left out.
  EXPECT_EQ(r.out,
            "notes/form.markdown:1:1: warning: Kennung fehlt: `doc_id` ins Front Matter schreiben "
            "(z. B. `doc_id: SOP-QM-001`); sie muss sonst beim Hochladen eingegeben werden. "
            "[header-id-missing]\n"
            "notes/form.markdown:1:1: warning: Version fehlt: `version` ins Front Matter "
            "schreiben (z. B. `version: \"1.0\"`); sie muss sonst beim Hochladen eingegeben "
            "werden. [header-version-missing]\n"
            "notes/form.markdown:4:6: info: Feld `ort` wird aus einem Ereignis vorausgefüllt. "
            "[field-prefill]\n"
            "procedures/sop-broken.md:4:1: error: Unbekannter Schlüssel `autor`; erlaubt sind "
            "doc_id, version, title, description, event_kinds, meta. [frontmatter-unknown-key]\n"
            "procedures/sop-broken.md:8:7: error: `[@` ohne schließendes `]`. [field-unclosed]\n"
            "procedures/sop-broken.md:9:9: error: Platzhalter `{{kennung}}` der Vorlage wurde "
            "beim Anlegen nicht ersetzt. [template-placeholder-left]\n"
            "3 files checked, 3 errors, 2 warnings\n");
}

// Warnings and infos alone give status 0, and any error gives 1: `notes` has 2 warnings and exits
// 0, while `procedures` has 3 errors and exits 1. `--` ends the options, so the word after it is
// taken as a path. `notes/readme.md` named outright still counts as zero files checked.
TEST(Lint, ExitStatusFollowsTheWorstFinding) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string lastLine;
  };
  const Case cases[] = {
      {{"procedures/sop-clean.md"}, 0, "1 file checked, 0 errors, 0 warnings\n"},
      {{"notes"}, 0, "1 file checked, 0 errors, 2 warnings\n"},
      {{"notes/readme.md"}, 0, "0 files checked, 0 errors, 0 warnings\n"},
      // A file named outright is read whatever its name.
      {{"notes/todo.txt"}, 0, "1 file checked, 0 errors, 2 warnings\n"},
      {{"procedures"}, 1, "2 files checked, 3 errors, 0 warnings\n"},
      {{"--", "procedures/sop-broken.md"}, 1, "1 file checked, 3 errors, 0 warnings\n"},
  };
  for (const Case& c : cases) {
    auto r = lint(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    // Only the closing summary line is compared, since the findings above it differ per case.
    EXPECT_TRUE(r.out.ends_with(c.lastLine)) << c.args.back() << "\n" << r.out;
  }
}

// `--quiet` hides warnings from the output, but the summary still counts them. `--max-warnings N`
// turns the status to 1 once the warnings exceed N: `notes` has 2, so a limit of 2 gives 0 and a
// limit of 1 gives 1. The value is accepted both as a separate word and after `=`.
TEST(Lint, QuietAndWarningLimit) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      // Only errors are reported; the count still names the warnings.
      {{"--quiet", "notes"}, 0, "1 file checked, 0 errors, 2 warnings\n"},
      {{"--max-warnings", "2", "notes"}, 0, ""},
      {{"--max-warnings=1", "notes"}, 1, ""},
      {{"--max-warnings", "0", "procedures/sop-clean.md"}, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = lint(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    // An empty expected output means only the status is checked for that case.
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
  EXPECT_THAT(lint({"--max-warnings=1", "notes"}).err,
              HasSubstr("2 warnings, more than the 1 allowed"));
  // `-q` over the whole fixture folder keeps the error lines and the error status and drops every
  // warning line.
  auto quiet = lint({"-q"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out.find("warning:"), std::string::npos) << quiet.out;
  EXPECT_THAT(quiet.out, HasSubstr("procedures/sop-broken.md:8:7: error:"));
}

// `-` reads the paths from standard input, one per line. A CRLF ending and a blank line are
// accepted, and the path given twice counts once: sop-clean.md plus the one file in `notes` make 2
// files.
TEST(Lint, ReadsTheFileListFromStandardInput) {
  ProcessOptions o;
  o.cwd = kFixtures;
  o.input = "procedures/sop-clean.md\r\n\nnotes\nprocedures/sop-clean.md\n";
  auto r = run({TARNWICK_BIN, "lint", "-"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // Searching back from size-2 skips the final newline, so the substring starts at the last line.
  EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1),
            "2 files checked, 0 errors, 2 warnings\n");
}

// JSON output carries the three counts and the findings in the same order as the text form, so
// index 1 is the 8:7 finding. The message has no `[code]` suffix, and an empty result is an empty
// array.
TEST(Lint, JsonFormat) {
  auto r = lint({"--format", "json", "procedures"});
  EXPECT_EQ(r.status, 1);
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["files"], 2);
  EXPECT_EQ(doc["errors"], 3);
  EXPECT_EQ(doc["warnings"], 0);
  ASSERT_EQ(doc["diagnostics"].size(), 3u);
  EXPECT_EQ(doc["diagnostics"][1],
            (Json{{"path", "procedures/sop-broken.md"},
                  {"line", 8},
                  {"col", 7},
                  {"severity", "error"},
                  {"code", "field-unclosed"},
                  {"message", "`[@` ohne schließendes `]`."}}));
  EXPECT_EQ(Json::parse(lint({"--format=json", "notes/readme.md"}).out)["diagnostics"],
            Json::array());
}

// Each bad option or unreadable path exits with 2 and names the problem on standard error; a
// negative warning limit is rejected like a word.
TEST(Lint, UsageProblemsAndUnreadablePaths) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--format"}, "--format needs a value"},
      {{"--format", "xml"}, "unknown format \"xml\""},
      {{"--max-warnings"}, "--max-warnings needs a whole number"},
      {{"--max-warnings", "-1"}, "--max-warnings needs a whole number"},
      {{"--max-warnings=many"}, "--max-warnings needs a whole number"},
      {{"--strict"}, "unknown option \"--strict\""},
      {{"missing-folder"}, "missing-folder: "},
  };
  for (const Case& c : cases) {
    auto r = lint(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }

  // A path that cannot be read among readable ones (a link whose target is
  // gone): the others are still reported, but the run does not count as clean.
  TempDir dir;
  // The link points at a file that was never created, so reading `gone.md` fails while `a.md`, a
  // copy of the broken fixture, has known errors.
  std::filesystem::create_symlink(dir / "deleted.md", dir / "gone.md");
  std::filesystem::copy_file(kFixtures + "/procedures/sop-broken.md", dir / "a.md");
  auto r = lint({"a.md", "gone.md"}, dir.path());
  // The status is 2, not the 1 that the errors in `a.md` alone would give: an unreadable path
  // outranks findings.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("gone.md: "));
  EXPECT_THAT(r.out, HasSubstr("a.md:4:1: error:"));
}

}  // namespace
