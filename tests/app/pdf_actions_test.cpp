// The shell's PDF actions with the renderer's test double and a real HTTP
// server on the loopback address for remote images.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/fake_shell.h"
#include "config/config.h"
#include "pdf/pdf.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace tarnwick::app {
namespace {

using test::EnvVar;
using test::slurp;
using test::TempDir;
namespace sfs = std::filesystem;

// The renderer's test double, which the fixture hands to the App through ZNXDOC_PATH; the
// ZNXDocVersion expectation below identifies it as the double.
const std::string kFake = std::string(TARNWICK_TESTS_DIR) + "/pdf/fake_znxdoc";
// The signature length is given explicitly so the std::string takes exactly those 8 bytes before
// the appended text.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image-bytes";

// Serves images and counts every request by host and path.
struct ImageServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::map<std::string, int> requests;  // "host path" -> count

  ImageServer() {
    auto count = [this](const httplib::Request& req) {
      std::lock_guard l(mu);
      std::string host = req.get_header_value("Host");
      ++requests[host.substr(0, host.find(':')) + " " + req.path];
    };
    server.Get("/a.png", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_content(kPng, "image/png");
    });
    server.Get("/logo.svg", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml");
    });
    server.Get("/page.png", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      // HTML served under an image type; the test below expects this URL to stay unchanged in the
      // sent document.
      res.set_content("<!DOCTYPE html><html><body>Not an image</body></html>", "image/png");
    });
    server.Get("/huge.png", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      // 25u << 20 adds 25 MiB after the signature; the test expects this URL to stay unchanged as
      // well.
      res.set_content(kPng + std::string(25u << 20, 'x'), "image/png");
    });
    server.Get("/moved.png", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_redirect("/a.png");
    });
    // A regex route, so one handler serves /many/0.png through /many/199.png, each body ending in
    // its own path so results can be matched to URLs.
    server.Get(R"(/many/\d+\.png)", [=](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_content(kPng + req.path, "image/png");
    });
    // Paths with no handler, such as /missing.png, end here, so they are still counted and the
    // tests can check that a failure is not fetched again.
    server.set_error_handler([=](const httplib::Request& req, httplib::Response&) { count(req); });
    // Binds to a free port chosen by the system; url() embeds it for every host name used.
    port = server.bind_to_any_port("127.0.0.1");
    // Listening happens on a separate thread, and the constructor waits until the server runs so
    // no test request can arrive before it accepts.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ImageServer() {
    // Stopping first makes listen_after_bind return; joining without it would block forever.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port) + path;
  }
  int count(const std::string& hostPath) {
    std::lock_guard l(mu);
    // operator[] inserts a zero for a key never seen, so a path that was never requested reads as
    // 0.
    return requests[hostPath];
  }
};

struct PdfActions : ::testing::Test {
  TempDir dir;
  // Points the temporary folder into the test folder, which is why printing lands under dir/tmp.
  EnvVar tmpdir{"TMPDIR", dir / "tmp"};
  EnvVar renderer{"ZNXDOC_PATH", kFake};
  test::FakeShell shell;
  // A raw pointer kept after ownership moves into the App; it stays valid only while `app` holds
  // the ConfigManager.
  config::ConfigManager* store = nullptr;
  std::unique_ptr<App> app;

  void SetUp() override {
    sfs::create_directories(dir / "tmp");
    auto owned = std::make_unique<config::ConfigManager>(dir / "config.json");
    store = owned.get();
    app = std::make_unique<App>(std::move(owned));
    app->setShell(&shell);
  }
  // What the renderer received for one preview of `md` (a copy of its job folder).
  std::string recorded(const std::string& md, const std::string& path = "") {
    // Static, so record folders are numbered record1, record2, … across all tests in the process
    // and never collide within one test.
    static int n = 0;
    std::string where = dir / ("record" + std::to_string(++n));
    // The first line tells the test double to copy its job folder to `where`, so the caller can
    // inspect what was actually sent.
    PDFResult r = app->PreviewPDF("fake:record " + where + "\n" + md, path);
    EXPECT_EQ(r.error, "");
    return where;
  }
};

TEST_F(PdfActions, WithoutRendererEveryActionSaysSo) {
  // Both the explicit path and the PATH search are pointed at places without a renderer.
  EnvVar none("ZNXDOC_PATH", dir / "missing");
  EnvVar path("PATH", dir / "empty");
  EXPECT_EQ(app->ZNXDocVersion(), "");
  for (const PDFResult& r : {app->PreviewPDF("# A", ""), app->ExportPDF("# A", "", ""), app->PrintPDF("# A", "", "")}) {
    EXPECT_EQ(toJson(r), Json({{"pages", Json::array()},
                               {"path", ""},
                               {"warnings", Json::array()},
                               {"ignored", Json::array()},
                               {"error", "znxdoc nicht gefunden"},
                               {"errorLine", 0}}));
  }
  EXPECT_TRUE(shell.dialogs.empty());
  // Installed later: still not found in this process.
  unsetenv("ZNXDOC_PATH");
  setenv("ZNXDOC_PATH", kFake.c_str(), 1);
  EXPECT_EQ(app->ZNXDocVersion(), "");
}

TEST_F(PdfActions, PreviewGivesDataURLPagesNotesAndErrorLines) {
  EXPECT_EQ(app->ZNXDocVersion(), "znxdoc 0.16.2 (test double)");
  PDFResult r = app->PreviewPDF("---\ndoc_id: SOP-1\ntitle: T\nfoo: 1\n---\n# A\n\\newpage\nB\nfake:warn careful\n", "");
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.pages.size(), 2u);
  for (const auto& p : r.pages) EXPECT_TRUE(p.starts_with("data:image/png;base64,iVBORw0KGgo")) << p.substr(0, 40);
  // The data URL head "data:image/png;base64," is 22 characters, 22 % 4 == 2, so a total length
  // with remainder 2 means the payload is whole four-character groups.
  EXPECT_EQ(r.pages[0].size() % 4, 22u % 4);  // whole Base64 quads after the 22-character head
  EXPECT_EQ(r.warnings, std::vector<std::string>{"careful"});
  // Only the unknown front-matter key is reported; doc_id and title are taken.
  EXPECT_EQ(r.ignored, std::vector<std::string>{"foo"});

  PDFResult bad = app->PreviewPDF("a\nfake:fail-line 12 bad table\n", "");
  EXPECT_EQ(bad.error, "bad table");
  EXPECT_EQ(bad.errorLine, 12);
  EXPECT_TRUE(bad.pages.empty());
  PDFResult silent = app->PreviewPDF("fake:fail-silent\n", "");
  EXPECT_EQ(silent.error, "znxdoc: exit status 3");
  EXPECT_EQ(silent.errorLine, 0);
}

TEST_F(PdfActions, RemoteImagesOnlyFromAllowedHostsDownloadedOnce) {
  ImageServer s;
  ASSERT_TRUE(store->AddURL("http://127.0.0.1"));
  std::string md;
  // Six different outcomes on the allowed host, then the same image under the not-yet-allowed name
  // localhost, and a second reference to /a.png that must reuse the first download.
  for (std::string p : {"/a.png", "/logo.svg", "/page.png", "/huge.png", "/missing.png", "/moved.png"})
    md += "![x](" + s.url("127.0.0.1", p) + ")\n";
  md += "![y](" + s.url("localhost", "/a.png") + ")\n![z](" + s.url("127.0.0.1", "/a.png") + ")\n";

  std::string got = recorded(md);
  std::string sent = slurp(got + "/doc.md");
  // Downloaded files are named from the URL and bytes, so the test recomputes the names instead of
  // hard-coding them.
  auto name = [&](const std::string& url, const std::string& bytes) { return pdf::downloadedName(url, bytes); };
  std::string a = name(s.url("127.0.0.1", "/a.png"), kPng);
  std::string svg = name(s.url("127.0.0.1", "/logo.svg"), "<svg");
  EXPECT_EQ(slurp(got + "/" + a), kPng);
  EXPECT_TRUE(svg.ends_with(".svg"));
  EXPECT_NE(slurp(got + "/" + svg), "<missing>");
  EXPECT_NE(sent.find("![z](" + a + ")"), std::string::npos) << sent;
  EXPECT_NE(sent.find("![x](" + s.url("127.0.0.1", "/page.png") + ")"), std::string::npos);
  EXPECT_NE(sent.find("![x](" + s.url("127.0.0.1", "/huge.png") + ")"), std::string::npos);
  EXPECT_NE(sent.find("![y](" + s.url("localhost", "/a.png") + ")"), std::string::npos);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : sfs::directory_iterator(got + "/remote")) ++files;
  // Only the successful downloads are stored; the HTML, oversized and missing responses leave no
  // file.
  EXPECT_EQ(files, 3u);  // a.png, logo.svg, and the redirect's target under its own address

  // A second preview: nothing is downloaded again, failures included.
  recorded(md);
  for (std::string p : {"/a.png", "/logo.svg", "/page.png", "/huge.png", "/missing.png", "/moved.png"})
    EXPECT_EQ(s.count("127.0.0.1 " + p), p == "/a.png" ? 2 : 1) << p;  // once itself, once after the redirect
  EXPECT_EQ(s.count("localhost /a.png"), 0);

  // After allowing the host, the next preview fetches it.
  ASSERT_TRUE(store->AddURL("http://localhost"));
  // The localhost copy gets its own name because the name depends on the URL.
  std::string again = recorded(md);
  EXPECT_EQ(s.count("localhost /a.png"), 1);
  EXPECT_NE(slurp(again + "/doc.md").find("![y](" + name(s.url("localhost", "/a.png"), kPng) + ")"),
            std::string::npos);
}

TEST_F(PdfActions, TwoHundredImagesEachFetchedOnce) {
  ImageServer s;
  ASSERT_TRUE(store->AddURL("http://127.0.0.1"));
  std::string md;
  // Two hundred distinct URLs in one document, each to be fetched exactly once.
  for (int i = 0; i < 200; ++i) md += "![" + std::to_string(i) + "](" + s.url("127.0.0.1", "/many/" + std::to_string(i) + ".png") + ")\n";
  auto images = app->remoteImages(md);
  ASSERT_EQ(images.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    std::string path = "/many/" + std::to_string(i) + ".png";
    EXPECT_EQ(images[s.url("127.0.0.1", path)], kPng + path);
    EXPECT_EQ(s.count("127.0.0.1 " + path), 1) << path;
  }
  // Served from the cache: the request count for a sample path stays at 1.
  EXPECT_EQ(app->remoteImages(md).size(), 200u);  // from the cache
  EXPECT_EQ(s.count("127.0.0.1 /many/7.png"), 1);
}

TEST_F(PdfActions, NoImagesPreviewDownloadsNothing) {
  ImageServer s;
  ASSERT_TRUE(store->AddURL("http://127.0.0.1"));
  ASSERT_TRUE(app->SetPDFPreviewNoImages(true));
  std::string got = recorded("![x](" + s.url("127.0.0.1", "/a.png") + ") ![l](local.png)\n");
  // With images turned off, both the remote and the local target are replaced by the same
  // placeholder, and nothing is requested.
  EXPECT_NE(slurp(got + "/doc.md").find("![x](znx-ohne-bild) ![l](znx-ohne-bild)"), std::string::npos);
  EXPECT_EQ(s.count("127.0.0.1 /a.png"), 0);
  PDFResult r = app->PreviewPDF("![l](local.png)\n", "");
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
}

TEST_F(PdfActions, LocalImagesOnlyFromAllowedFolders) {
  std::string doc = dir.write("docs/sop.md", "x");
  dir.write("docs/img/a.png", kPng);
  // The document's folder is not allowed yet, so no base folder is given and the relative image is
  // not copied into the job.
  EXPECT_EQ(app->baseDirOf(doc), "");
  std::string got = recorded("![a](img/a.png)\n", doc);
  EXPECT_FALSE(sfs::exists(got + "/img/a.png"));
  ASSERT_TRUE(store->AddPath(dir / "docs"));
  EXPECT_EQ(app->baseDirOf(doc), dir / "docs");
  got = recorded("![a](img/a.png)\n", doc);
  EXPECT_EQ(slurp(got + "/img/a.png"), kPng);
}

TEST_F(PdfActions, WatermarkStoredTrimmedAndOverriddenOnlyByText) {
  ASSERT_TRUE(app->SetPDFWatermark("  ENTWURF  "));
  EXPECT_EQ(app->GetPDFWatermark(), "ENTWURF");
  // A blank override counts as none, so the stored watermark is used; a non-blank one, trimmed,
  // replaces it entirely.
  EXPECT_NE(app->pdfRequest("# A", "", "   ").Layout.find("ENTWURF"), std::string::npos);
  std::string layout = app->pdfRequest("# A", "", " KOPIE ").Layout;
  EXPECT_NE(layout.find("KOPIE"), std::string::npos);
  EXPECT_EQ(layout.find("ENTWURF"), std::string::npos);
  std::string got = recorded("# A\n");
  EXPECT_NE(slurp(got + "/layout.yaml").find("ENTWURF"), std::string::npos);
}

TEST_F(PdfActions, ExportAsksWhereAndWritesThePDF) {
  sfs::create_directories(dir / "out");
  struct Case {
    // `answer` is what the save dialog returns and `written` what ends up on disk: "report" gains
    // ".pdf", "report.PDF" is kept as is, "x.pdf.txt" gains ".pdf"; the suggested name comes from
    // the path's stem or from doc_id and version in the front matter.
    std::string content, path, answer, defaultName, written;
  } cases[] = {
      {"# Plain\n", "", "report", "document.pdf", "report.pdf"},
      {"# Plain\n", "", "report.PDF", "document.pdf", "report.PDF"},
      {"# Plain\n", dir / "docs/notes.v2.md", "x.pdf.txt", "notes.v2.pdf", "x.pdf.txt.pdf"},
      {"---\ndoc_id: SOP-QM-001\nversion: \"2.1\"\ntitle: Lagerung\n---\n# L\n", "", "sop", "SOP-QM-001_v2.1.pdf",
       "sop.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The fake shell answers dialogs from this queue, one entry per dialog.
    shell.answers.push_back(dir / ("out/" + c.answer));
    PDFResult r = app->ExportPDF(c.content, c.path, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.path, dir / ("out/" + c.written));
    ASSERT_FALSE(shell.dialogs.empty());
    const auto& d = shell.dialogs.back();
    EXPECT_EQ(d.title, "Als PDF exportieren");
    EXPECT_EQ(d.defaultName, c.defaultName);
    EXPECT_TRUE(d.canCreateFolders);
    ASSERT_EQ(d.filters.size(), 1u);
    EXPECT_EQ(d.filters[0].name, "PDF (*.pdf)");
    EXPECT_EQ(d.filters[0].pattern, "*.pdf");
    EXPECT_TRUE(slurp(r.path).starts_with("%PDF-"));
    struct stat st {};
    ASSERT_EQ(stat(r.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  // Exporting does not add the PDF to the recent files.
  EXPECT_TRUE(store->GetRecentFiles().empty());

  // Cancelled: no path, no error, the rendering's notes.
  shell.answers.push_back(std::string());
  PDFResult cancelled = app->ExportPDF("fake:warn w1\n", "", "");
  EXPECT_EQ(toJson(cancelled)["path"], "");
  EXPECT_EQ(cancelled.error, "");
  EXPECT_EQ(cancelled.warnings, std::vector<std::string>{"w1"});

  // A folder that cannot be written.
  sfs::create_directories(dir / "locked");
  // Read and enter only; root ignores these bits, hence the check on geteuid below.
  chmod((dir / "locked").c_str(), 0500);
  shell.answers.push_back(dir / "locked/a.pdf");
  PDFResult locked = app->ExportPDF("# A\n", "", "");
  if (geteuid() != 0) {
    EXPECT_NE(locked.error, "");
    EXPECT_EQ(locked.path, "");
  }
  // A rendering failure asks nothing.
  size_t asked = shell.dialogs.size();
  PDFResult failed = app->ExportPDF("fake:fail-line 3 broken\n", "", "");
  EXPECT_EQ(failed.error, "broken");
  EXPECT_EQ(failed.errorLine, 3);
  // The rendering fails before the dialog would be shown, so the dialog count does not move.
  EXPECT_EQ(shell.dialogs.size(), asked);
}

TEST_F(PdfActions, PrintWritesIntoThePrintFolderAndOpensIt) {
  PDFResult r = app->PrintPDF("# Plain\n", "", "");
  EXPECT_EQ(r.error, "");
  // Without a document path the file is named Dokument.pdf; it is readable by the owner only,
  // inside a folder only the owner can enter.
  EXPECT_EQ(r.path, dir / "tmp/tarnwick-print/Dokument.pdf");
  EXPECT_EQ(shell.opened, std::vector<std::string>{r.path});
  struct stat st {};
  ASSERT_EQ(stat(r.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "tmp/tarnwick-print").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string first = slurp(r.path);

  PDFResult again = app->PrintPDF("# Plain\n\\newpage\nmore\n", dir / "x/notes.md", "");
  // With a path, the name comes from the document's stem.
  EXPECT_EQ(again.path, dir / "tmp/tarnwick-print/notes.pdf");
  PDFResult replaced = app->PrintPDF("# Other\n\\newpage\nmore\n", "", "");
  // Printing again under the same name overwrites the earlier file instead of choosing a new name.
  EXPECT_EQ(replaced.path, r.path);
  EXPECT_NE(slurp(r.path), first);

  // A print folder that is not a folder of ours is not used.
  sfs::remove_all(dir / "tmp/tarnwick-print");
  // A symlink in place of the print folder is refused, and nothing is written through it into its
  // target.
  sfs::create_symlink(dir.path(), dir / "tmp/tarnwick-print");
  PDFResult refused = app->PrintPDF("# Plain\n", "", "");
  EXPECT_NE(refused.error, "");
  EXPECT_FALSE(sfs::exists(dir / "Dokument.pdf"));
}

}  // namespace
}  // namespace tarnwick::app
