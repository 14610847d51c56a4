// The renderer client against a test double that speaks the renderer's
// protocol (tests/pdf/fake_znxdoc) and misbehaves on request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "pdf/pdf.h"
#include "platform/text.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace tarnwick::pdf {
namespace {

using test::EnvVar;

using namespace std::chrono_literals;
namespace sfs = std::filesystem;

// Built from the compile-time TARNWICK_TESTS_DIR, this path is both the renderer handed to New and
// the program the version scripts exec.
const std::string kFake = std::string(TARNWICK_TESTS_DIR) + "/pdf/fake_znxdoc";

// A renderer whose `--version` prints `output` and exits with `status`.
std::string versionScript(const test::TempDir& dir, const std::string& name, const std::string& output,
                          int status = 0) {
  // The script exports the wanted answer and exit status for the program at kFake, then replaces
  // itself with that program and passes every argument on; because output sits inside single
  // quotes, it must not contain a single quote itself.
  std::string path = dir.write(name, "#!/bin/sh\nexport FAKE_ZNXDOC_VERSION='" + output +
                                         "'\nexport FAKE_ZNXDOC_VERSION_EXIT=" + std::to_string(status) +
                                         "\nexec '" + kFake + "' \"$@\"\n");
  // New has to be able to start the script, so it gets the execute bits.
  chmod(path.c_str(), 0755);
  return path;
}

// Lists only the top level of tmp and keeps names beginning with "znxdoc-", the prefix the client
// gives its job folders (the job-folder test checks it); an empty result after a test means every
// job folder was removed.
std::vector<std::string> jobFolders(const std::string& tmp) {
  std::vector<std::string> out;
  for (const auto& e : sfs::directory_iterator(tmp))
    if (e.path().filename().string().starts_with("znxdoc-")) out.push_back(e.path().string());
  return out;
}

// Every test runs its jobs in a temporary folder of its own, so leftovers show.
class PdfClient : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the folder exists before TMPDIR is pointed at it.
  // They are destroyed in reverse, so TMPDIR is restored before the folder goes.
  test::TempDir tmp;
  EnvVar tmpdir{"TMPDIR", tmp.path()};

  // A failed New records a failure but returns nullptr instead of aborting, so each caller follows
  // with ASSERT_TRUE(c) to stop there; the zero timeout and concurrency go straight to New.
  std::shared_ptr<Client> client(std::chrono::milliseconds timeout = {}, int concurrency = 0) {
    auto c = New(kFake, timeout, concurrency);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message);
    return c ? *c : nullptr;
  }
};

// The cases show the lookup order: an explicit path that exists, then the file named by
// ZNXDOC_PATH, then PATH, and a ProgramFiles location last.
TEST_F(PdfClient, BinaryLooksInOrderAndSkipsFolders) {
  test::TempDir dir;
  // No chmod here: the ZNXDOC_PATH file is accepted without an execute bit, while the PATH copy b
  // gets one.
  std::string a = dir.write("a/znxdoc", "x");
  std::string b = dir.write("bin/znxdoc", "#!/bin/sh\n");
  chmod(b.c_str(), 0755);
  EnvVar path("PATH", dir / "bin");
  {
    EnvVar env("ZNXDOC_PATH", a);
    EXPECT_EQ(Binary(""), a);
    EXPECT_EQ(Binary(kFake), kFake);  // an explicit path wins
    // An explicit path that does not exist falls through to ZNXDOC_PATH rather than being
    // returned.
    EXPECT_EQ(Binary(dir / "none"), a);
  }
  {
    EnvVar env("ZNXDOC_PATH", dir / "a");  // a folder: skipped
    EXPECT_EQ(Binary(""), b);
  }
  {
    // With neither variable leading anywhere, Binary gives an empty string, and New turns that
    // into a notFound failure.
    EnvVar env("ZNXDOC_PATH", dir / "missing");
    EnvVar none("PATH", dir / "a-not-there");
    EXPECT_EQ(Binary(""), "");
    auto c = New("");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message, "znxdoc nicht gefunden");
    EXPECT_EQ(c.error().kind, Failure::Kind::notFound);
    // ProgramFiles is only consulted once ZNXDOC_PATH and PATH come up empty, and only at the
    // fixed sub-path ZNX/znxdoc/znxdoc.exe.
    EnvVar pf("ProgramFiles", dir.path());
    std::string exe = dir.write("ZNX/znxdoc/znxdoc.exe", "x");
    EXPECT_EQ(Binary(""), exe);
  }
}

// New runs `--version`, keeps the trimmed output and needs at least 0.16.0. Leading spaces and
// text after the number are allowed. An overflowing patch number is still accepted, but an
// overflowing minor number is reported as too old, the same as output with no version at all. A
// non-zero exit is reported even when the version is fine.
TEST_F(PdfClient, VersionCheck) {
  struct Case {
    std::string output;
    int status;
    std::string error;  // "" for accepted
  } cases[] = {
      {"znxdoc 0.16.0", 0, ""},
      {"  znxdoc 1.2.3 (build 7)\n", 0, ""},
      {"znxdoc 0.16.99999999999999999999", 0, ""},
      {"znxdoc 0.15.12", 0, "znxdoc ist zu alt: znxdoc 0.15.12, mindestens 0.16.0 nötig"},
      {"znxdoc 0.99999999999999999999.1", 0,
       "znxdoc ist zu alt: znxdoc 0.99999999999999999999.1, mindestens 0.16.0 nötig"},
      {"garbage output", 0, "znxdoc ist zu alt: garbage output, mindestens 0.16.0 nötig"},
      {"znxdoc 0.16.2", 4, "znxdoc --version: exit status 4"},
  };
  test::TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // The running index gives each case its own script name, so no case reuses an earlier script.
    auto c1 = New(versionScript(dir, "v" + std::to_string(i++), c.output, c.status));
    if (c.error.empty()) {
      ASSERT_TRUE(c1.has_value()) << c1.error().message;
      // Version() is the trimmed output, e.g. "  znxdoc 1.2.3 (build 7)\n" becomes "znxdoc 1.2.3
      // (build 7)".
      EXPECT_EQ((*c1)->Version(), std::string(text::trimSpace(c.output)));
      // New given only a path yields a 60 s timeout.
      EXPECT_EQ((*c1)->timeout(), 60s);
    } else {
      ASSERT_FALSE(c1.has_value());
      EXPECT_EQ(c1.error().message, c.error);
    }
  }
  // semver wants "znxdoc" followed by three dotted numbers; a "v" before them is enough to make it
  // fail.
  EXPECT_EQ(semver("znxdoc 0.16.2"), (std::array<long long, 3>{0, 16, 2}));
  EXPECT_FALSE(semver("znxdoc v0.16.2"));
}

TEST(PdfParseError, LastLineWithHeadsAndLineTail) {
  struct Case {
    std::string err;
    int line;
    std::string message, text;
  } cases[] = {
      {"noise\nznxdoc: step 1 (md_to_pdf): in line 12: bad table\n", 12, "bad table", "Zeile 12: bad table"},
      {"znxdoc: table at the end in line 3: x: y", 3, "x: y", "Zeile 3: x: y"},
      {"first\n\nznxdoc: step 2 (doc_open): cannot open doc.pdf\n\n", 0, "cannot open doc.pdf",
       "cannot open doc.pdf"},
      {"  plain failure  ", 0, "plain failure", "plain failure"},
      {"step 1 (md_to_pdf): inline 4: no", 0, "inline 4: no", "inline 4: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Failure f = parseError(c.err, "exit status 1");
    ASSERT_TRUE(f.render.has_value());
    EXPECT_EQ(f.render->Line, c.line);
    EXPECT_EQ(f.render->Message, c.message);
    EXPECT_EQ(f.message, c.text);
  }
  // Blank stderr leaves nothing to parse, so there are no render details and the message is
  // "znxdoc: " plus the status text passed as the second argument.
  Failure silent = parseError(" \n", "exit status 3");
  EXPECT_FALSE(silent.render.has_value());
  EXPECT_EQ(silent.message, "znxdoc: exit status 3");
}

TEST(PdfProtocol, PageNumbersDurationsAndScript) {
  // pageNo reads the number after "doc_page_"; a name without it, or a number too large for int
  // such as 99999999999, gives 0.
  EXPECT_EQ(pageNo("doc_page_10.png"), 10);
  EXPECT_EQ(pageNo("doc_page_2.png"), 2);
  EXPECT_EQ(pageNo("cover.png"), 0);
  EXPECT_EQ(pageNo("doc_page_99999999999.png"), 0);
  // durationText writes hours, minutes and seconds down from the largest non-zero unit and keeps
  // the zero parts after it (7200 s is "2h0m0s"). Under a minute it uses fractional seconds, and
  // under a second milliseconds.
  EXPECT_EQ(durationText(60s), "1m0s");
  EXPECT_EQ(durationText(90s), "1m30s");
  EXPECT_EQ(durationText(7200s), "2h0m0s");
  EXPECT_EQ(durationText(1500ms), "1.5s");
  EXPECT_EQ(durationText(300ms), "300ms");
  nlohmann::json args = {{"output", "doc.pdf"}, {"input", "doc.md"}, {"layout", "layout.yaml"}};
  // The keys come out sorted because nlohmann::json keeps object keys in sorted order, not
  // insertion order.
  EXPECT_EQ(scriptJSON({{"md_to_pdf", args}}),
            R"([{"args":{"input":"doc.md","layout":"layout.yaml","output":"doc.pdf"},"tool":"md_to_pdf"}])");
  // Only the first line is read as the summary, so the later {"pages":9} is ignored; a null
  // warnings list reads as empty.
  StepInfo info = parseStepInfo("{\"pages\":3,\"title\":\"T\",\"warnings\":null}\n{\"pages\":9}");
  EXPECT_EQ(info.pages, 3);
  EXPECT_EQ(info.title, "T");
  EXPECT_TRUE(info.warnings.empty());
  // A first line that is not JSON yields a default summary with 0 pages rather than an error.
  EXPECT_EQ(parseStepInfo("Warning: not json\n").pages, 0);
}

TEST_F(PdfClient, RendersPDFAndPagesInNumberOrder) {
  auto c = client();
  ASSERT_TRUE(c);
  std::string md = "# Titel\n\nText\n";
  // Ten page breaks after the first page make eleven pages.
  for (int i = 0; i < 10; ++i) md += "\\newpage\nSeite\n";
  auto doc = c->RenderPDF({.Markdown = md, .Layout = "watermark: ENTWURF\n"});
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_TRUE(doc->PDF.starts_with("%PDF-"));
  EXPECT_EQ(doc->Pages, 11);
  EXPECT_EQ(doc->Title, "Titel");
  EXPECT_EQ(doc->Renderer, "fake");

  // Eleven pages produce names such as doc_page_10, which sorts before doc_page_2 as text, so this
  // checks that images come back in page-number order, each carrying its own number.
  auto pages = c->RenderPages({.Markdown = md}, 0);
  ASSERT_TRUE(pages.has_value()) << pages.error().message;
  ASSERT_EQ(pages->Images.size(), 11u);
  for (size_t i = 0; i < pages->Images.size(); ++i) {
    EXPECT_TRUE(pages->Images[i].starts_with("\x89PNG"));
    EXPECT_NE(pages->Images[i].find(std::string("page") + '\0' + std::to_string(i + 1) + "\0"),
              std::string::npos)
        << "position " << i;
  }
  // Successful jobs must leave no job folder under TMPDIR.
  EXPECT_TRUE(jobFolders(tmp.path()).empty());
}

// Each renderer trick runs through both jobs because the PDF job and the page job (at 110 dpi) can
// differ. A missing doc.pdf fails only the PDF job, and unreadable summary output still yields a
// PDF and one image. A line of -1 means no render details are expected.
TEST_F(PdfClient, RendererFailuresAndOddAnswers) {
  auto c = client();
  ASSERT_TRUE(c);
  struct Case {
    std::string doc;
    std::string pdfError;    // "" for success
    int line;
    std::string pagesError;  // "" for success
    size_t images;
  } cases[] = {
      {"a\nfake:fail-line 12 bad table\n", "Zeile 12: bad table", 12, "Zeile 12: bad table", 0},
      {"fake:fail-text kaputt\n", "kaputt", 0, "kaputt", 0},
      {"fake:fail-silent\n", "znxdoc: exit status 3", -1, "znxdoc: exit status 3", 0},
      {"fake:garbage\n# T\n", "", 0, "", 1},
      {"fake:no-pdf\n", "doc.pdf", -1, "", 0},
      {"fake:no-pages\n", "", 0, "", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.doc);
    auto doc = c->RenderPDF({.Markdown = k.doc});
    if (k.pdfError.empty()) {
      ASSERT_TRUE(doc.has_value()) << doc.error().message;
      if (k.doc.find("garbage") != std::string::npos) {
        EXPECT_EQ(doc->Pages, 0);  // no summary: empty values, still a PDF
        EXPECT_EQ(doc->Title, "");
        EXPECT_TRUE(doc->PDF.starts_with("%PDF-"));
      }
    } else {
      ASSERT_FALSE(doc.has_value());
      // PDF errors are matched as a substring, while page errors below must match exactly.
      EXPECT_NE(doc.error().message.find(k.pdfError), std::string::npos) << doc.error().message;
      if (k.line >= 0) {
        ASSERT_TRUE(doc.error().render.has_value());
        EXPECT_EQ(doc.error().render->Line, k.line);
      } else {
        EXPECT_FALSE(doc.error().render.has_value());
      }
    }
    auto pages = c->RenderPages({.Markdown = k.doc}, 110);
    if (k.pagesError.empty()) {
      ASSERT_TRUE(pages.has_value()) << pages.error().message;
      EXPECT_EQ(pages->Images.size(), k.images);
    } else {
      ASSERT_FALSE(pages.has_value());
      EXPECT_EQ(pages.error().message, k.pagesError);
    }
  }
  EXPECT_TRUE(jobFolders(tmp.path()).empty());
}

// Running, and not a zombie waiting for a parent that no longer reaps.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(PdfClient, HungRendererIsKilledWithItsChildrenAndItsFolderRemoved) {
  // Long enough for the renderer to start its child on a busy machine.
  auto c = client(8s);
  ASSERT_TRUE(c);
  std::string pidFile = tmp / "pids";
  auto start = std::chrono::steady_clock::now();
  // The hang command writes the renderer's and its child's process ids to pidFile and then never
  // finishes.
  auto doc = c->RenderPDF({.Markdown = "fake:hang " + pidFile + "\n"});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(doc.has_value());
  // The 8 s timeout appears in durationText form.
  EXPECT_EQ(doc.error().message, "znxdoc: Zeitüberschreitung nach 8s");
  EXPECT_EQ(doc.error().kind, Failure::Kind::timeout);
  // The kill must not wait for the child's own sleep to end.
  EXPECT_LT(took, 20s);
  std::ifstream in(pidFile);
  pid_t renderer = 0, child = 0;
  in >> renderer >> child;
  ASSERT_GT(child, 0);
  // The sleeping child was in the renderer's process group: gone as well.
  for (int i = 0; i < 50 && alive(child); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive(child));
  EXPECT_FALSE(alive(renderer));
  EXPECT_TRUE(jobFolders(tmp.path()).empty());
}

// Three jobs of 0.8 s each run against a limit of two, so the third must wait while two overlap.
TEST_F(PdfClient, AtMostTwoJobsAtOnce) {
  auto c = client();
  ASSERT_TRUE(c);
  std::string log = tmp / "slow.log";
  std::vector<std::future<bool>> jobs;
  for (int i = 0; i < 3; ++i)
    jobs.push_back(std::async(std::launch::async, [&] {
      // Each job writes a "start" line and an end line, each with a time stamp, to the shared log.
      return c->RenderPDF({.Markdown = "fake:slow 0.8 " + log + "\n"}).has_value();
    }));
  for (auto& j : jobs) EXPECT_TRUE(j.get());
  // Replay the log: never more than two renderers between start and end.
  std::ifstream in(log);
  std::vector<std::pair<double, int>> events;
  std::string word;
  double at;
  while (in >> word >> at) events.emplace_back(at, word == "start" ? 1 : -1);
  // Three jobs, each with one start and one end.
  ASSERT_EQ(events.size(), 6u);
  // Pairs sort by time and then by delta, so at equal times an end (-1) comes before a start (+1),
  // and those two jobs are not counted as overlapping.
  std::sort(events.begin(), events.end());
  int running = 0, most = 0;
  for (auto [t, d] : events) most = std::max(most, running += d);
  // The maximum must be exactly two: never three, and the limit was actually reached.
  EXPECT_EQ(most, 2);
}

// The record command copies the job folder out to record and writes modes.json with the file
// modes, the argument list and the root folder.
TEST_F(PdfClient, JobFolderHoldsWhatTheProtocolSaysOwnerOnly) {
  auto c = client();
  ASSERT_TRUE(c);
  test::TempDir docs;
  docs.write("img/a.png", "\x89PNG\r\n\x1a\nlocal");
  docs.write("secret.png", "secret");
  std::string record = tmp / "record";
  std::string md = "fake:record " + record +
                   "\n![a](img/a.png) ![b](https://example.org/b.png) ![c](../secret.png) ![d](/etc/hostname)\n";
  // BaseDir "img/.." resolves to docs, so img/a.png is found while ../secret.png points outside
  // it.
  Request req{.Markdown = md, .BaseDir = docs / "img/..", .Layout = "lang: de\n"};
  // Images holds bytes by address; the client writes them into the job folder under the name
  // downloadedName gives.
  req.Images["https://example.org/b.png"] = "GIF89a-remote";
  auto pages = c->RenderPages(req, 96);
  ASSERT_TRUE(pages.has_value()) << pages.error().message;

  std::string remote = downloadedName("https://example.org/b.png", "GIF89a-remote");
  // The name is derived from the address and the sniffed content, here a GIF, so it ends in
  // ".gif".
  EXPECT_TRUE(remote.starts_with("remote/") && remote.ends_with(".gif")) << remote;
  EXPECT_EQ(test::slurp(record + "/" + remote), "GIF89a-remote");
  EXPECT_EQ(test::slurp(record + "/img/a.png"), "\x89PNG\r\n\x1a\nlocal");
  EXPECT_EQ(test::slurp(record + "/layout.yaml"), "lang: de\n");
  // The page job has three steps: convert with the layout, open doc.pdf as document 1, and export
  // its pages at the requested dpi into "pages".
  EXPECT_EQ(test::slurp(record + "/script.json"),
            R"([{"args":{"input":"doc.md","layout":"layout.yaml","output":"doc.pdf"},"tool":"md_to_pdf"},)"
            R"({"args":{"path":"doc.pdf"},"tool":"doc_open"},)"
            R"({"args":{"doc":1,"dpi":96,"folder":"pages"},"tool":"doc_export_images"}])");
  std::string sent = test::slurp(record + "/doc.md");
  // The remote reference is rewritten to the local file name, while the local one keeps its path.
  EXPECT_NE(sent.find("![b](" + remote + ")"), std::string::npos) << sent;
  EXPECT_NE(sent.find("![a](img/a.png)"), std::string::npos);
  // The ../secret.png reference is copied neither into the job folder nor next to it.
  EXPECT_FALSE(sfs::exists(record + "/secret.png"));
  EXPECT_FALSE(sfs::exists(sfs::path(record).parent_path() / "secret.png"));

  auto meta = nlohmann::json::parse(test::slurp(record + "/modes.json"));
  for (const auto& [name, mode] : meta["modes"].items()) {
    SCOPED_TRACE(name);
    bool folder = name == "." || name == "remote" || name == "img";
    if (name == "pages" || name.starts_with("pages/") || name == "doc.pdf") continue;  // the renderer's own
    // Everything the client creates is owner-only, folders 0700 and files 0600; the renderer's own
    // outputs are skipped.
    EXPECT_EQ(mode.get<std::string>(), folder ? "0o700" : "0o600");
  }
  // The renderer is called as "run --script script.json --root <job folder>".
  EXPECT_EQ(meta["argv"], nlohmann::json({"run", "--script", "script.json", "--root", meta["root"]}));
  EXPECT_TRUE(sfs::path(meta["root"].get<std::string>()).filename().string().starts_with("znxdoc-"));
  EXPECT_TRUE(jobFolders(tmp.path()).empty());

  // No layout: no layout file and no layout argument.
  std::string record2 = tmp / "record2";
  ASSERT_TRUE(c->RenderPDF({.Markdown = "fake:record " + record2 + "\n"}).has_value());
  EXPECT_FALSE(sfs::exists(record2 + "/layout.yaml"));
  // Without a layout, the md_to_pdf step has only input and output.
  EXPECT_EQ(test::slurp(record2 + "/script.json"),
            R"([{"args":{"input":"doc.md","output":"doc.pdf"},"tool":"md_to_pdf"}])");
}

// With NoImages, every image reference, local or remote, becomes the "znx-ohne-bild" placeholder,
// and nothing is copied or written under remote/. The renderer's warnings about the placeholder
// are filtered out, while other warnings stay.
TEST_F(PdfClient, NoImagesModeSendsPlaceholdersAndHidesTheirWarnings) {
  auto c = client();
  ASSERT_TRUE(c);
  test::TempDir docs;
  docs.write("a.png", "\x89PNG\r\n\x1a\n");
  std::string record = tmp / "record";
  Request req{.Markdown = "fake:record " + record + "\nfake:warn keep me\n![a](a.png) ![b](https://x.org/b.png)\n",
              .BaseDir = docs.path(),
              .NoImages = true};
  req.Images["https://x.org/b.png"] = "GIF89a";
  auto pages = c->RenderPages(req, 0);
  ASSERT_TRUE(pages.has_value()) << pages.error().message;
  std::string sent = test::slurp(record + "/doc.md");
  EXPECT_NE(sent.find("![a](znx-ohne-bild) ![b](znx-ohne-bild)"), std::string::npos) << sent;
  EXPECT_FALSE(sfs::exists(record + "/remote"));
  EXPECT_FALSE(sfs::exists(record + "/a.png"));
  EXPECT_EQ(pages->Warnings, std::vector<std::string>{"keep me"});
  // The PDF job keeps every warning the renderer gave.
  auto doc = c->RenderPDF({.Markdown = "![a](missing.png)\n"});
  ASSERT_TRUE(doc.has_value());
  // The missing-image warning text passes through unchanged.
  EXPECT_EQ(doc->Warnings, std::vector<std::string>{"image not found: missing.png"});
}

}  // namespace
}  // namespace tarnwick::pdf
