// The front-matter keys on paper (a PDF per group of keys, read back with
// poppler), images that may not or cannot be shown, and a hostile document.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Everything one run produced: the process result, the JSON status from the first stdout line, and
// the PDF as poppler loaded it, or null when none could be loaded.
struct Job {
  ProcessResult result;
  Json info;
  std::unique_ptr<poppler::document> pdf;

  std::string text(int page) const {
    std::unique_ptr<poppler::page> p(pdf->create_page(page));
    auto bytes = p->text().to_utf8();
    std::string out(bytes.begin(), bytes.end());
    // Spaces, line feeds and tabs are dropped so that matches do not depend on how poppler spaces
    // or breaks the text, which is why expected strings are written joined, like "ZweiterTeil".
    std::erase_if(out, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return out;
  }
  std::string all() const {
    std::string out;
    // Pages are joined with "|" so a search cannot match text running from the end of one page
    // into the next.
    for (int i = 0; i < pdf->pages(); ++i) out += text(i) + "|";
    return out;
  }
  // In the order the page draws it: the diagonal watermark is one run there.
  std::string raw(int page) const {
    std::unique_ptr<poppler::page> p(pdf->create_page(page));
    auto bytes = p->text(p->page_rect(), poppler::page::raw_order_layout).to_utf8();
    std::string out(bytes.begin(), bytes.end());
    std::erase_if(out, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return out;
  }
  std::string meta(const char* key) const {
    // Reads a key of the PDF's document information, such as Title or Producer.
    auto bytes = pdf->info_key(key).to_utf8();
    return std::string(bytes.begin(), bytes.end());
  }
  std::pair<double, double> size(int page) const {
    std::unique_ptr<poppler::page> p(pdf->create_page(page));
    // Poppler gives the page box in points, and 72 points make an inch of 25.4 mm, so A5 across,
    // about 595 × 420 points, comes out near 210 × 148 mm.
    return {p->page_rect().width() * 25.4 / 72, p->page_rect().height() * 25.4 / 72};
  }
  // When the status holds no warnings this dumps "[]", so any search in it fails.
  std::string warnings() const { return info.value("warnings", Json::array()).dump(); }
};

// Writes the document, an optional layout and a one-step md_to_pdf script into the temporary
// folder. It then runs the znxdoc binary with that folder as both root and working directory, and
// collects the status line and the PDF.
Job print(const TempDir& dir, const std::string& doc, const std::string& layout = "") {
  dir.write("doc.md", doc);
  std::string args = R"({"input":"doc.md",)";
  if (!layout.empty()) {
    dir.write("layout.yaml", layout);
    args += R"("layout":"layout.yaml",)";
  }
  dir.write("script.json", "[{\"args\":" + args + R"("output":"doc.pdf"},"tool":"md_to_pdf"}])");
  Job job;
  job.result = run({ZNXDOC_BIN, "run", "--script", "script.json", "--root", dir.path()}, {.cwd = dir.path()});
  // Only the first stdout line is JSON; parsing with exceptions off yields a discarded value
  // instead of throwing when that line is not valid JSON.
  job.info = Json::parse(job.result.out.substr(0, job.result.out.find('\n')), nullptr, false);
  // load_from_file returns null when the PDF is missing or unreadable, which the tests catch with
  // ASSERT_TRUE(job.pdf).
  job.pdf.reset(poppler::document::load_from_file(dir / "doc.pdf"));
  return job;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }



TEST(ZnxdocKeys, DocumentInformationPageAndRunningBands) {
  TempDir dir;
  // Nearly every page key at once: document information, A5 landscape, header and footer bands
  // built from placeholders, a page break before each h2, a contents page, code line numbers, and
  // two signature lines, one a bare role and one with a name.
  auto job = print(dir,
                   "---\n"
                   "title: Schlüsselprobe\nauthor: [Anna Muster, Ben Beispiel]\nsubject: Seitenformat\n"
                   "keywords: [eins, zwei]\ncreator: Prüfstand\nlang: en\nlabel: VERTRAULICH\ndate: 2026-03-01\n"
                   "page-size: A5\nlandscape: true\nmargin: 15mm\nfont-size: 9pt\nheader-font-size: 7pt\n"
                   "header:\n    left: \"{title}\"\n    right: \"{label}\"\n"
                   "footer:\n    left: \"Stand {date}\"\n    right: \"Blatt {page} / {pages}\"\n"
                   "page-break-before: h2\ntoc: true\nline-numbers: true\n"
                   "signatures: [Erstellt, {role: Freigegeben, name: Dr. Lea Leitung}]\n"
                   "---\n# Erster Teil\n\nText.\n\n## Zweiter Teil\n\n```\neins\nzwei\n```\n\n## Dritter Teil\n\nEnde.\n");
  ASSERT_EQ(job.result.status, 0) << job.result.err;
  ASSERT_TRUE(job.pdf);
  EXPECT_EQ(job.meta("Title"), "Schlüsselprobe");
  EXPECT_EQ(job.meta("Author"), "Anna Muster, Ben Beispiel");
  EXPECT_EQ(job.meta("Subject"), "Seitenformat");
  EXPECT_EQ(job.meta("Keywords"), "eins, zwei");
  EXPECT_EQ(job.meta("Creator"), "Prüfstand");
  // The tool sets the producer, followed by a space and more text.
  EXPECT_TRUE(job.meta("Producer").starts_with("znxdoc ")) << job.meta("Producer");
  // A5 across.
  const auto [w, h] = job.size(0);
  EXPECT_NEAR(w, 210, 1);
  EXPECT_NEAR(h, 148, 1);
  // Contents page, then one page per second-level heading (page-break-before: h2).
  const int pages = job.pdf->pages();
  // The contents page, the h1 section, then one page for each of the two h2 sections.
  ASSERT_EQ(pages, 4) << job.all();
  EXPECT_TRUE(has(job.text(0), "Contents")) << job.text(0);
  EXPECT_TRUE(has(job.text(2), "ZweiterTeil"));
  EXPECT_TRUE(has(job.text(3), "DritterTeil"));
  for (int i = 0; i < pages; ++i) {
    SCOPED_TRACE(i + 1);
    const auto text = job.text(i);
    EXPECT_TRUE(has(text, "Schlüsselprobe"));
    EXPECT_TRUE(has(text, "VERTRAULICH"));
    EXPECT_TRUE(has(text, "Stand2026-03-01"));
    // "Blatt {page} / {pages}" reads "Blatt1/4" on the first page once blanks are removed.
    EXPECT_TRUE(has(text, fmt::format("Blatt{}/{}", i + 1, pages))) << text;
  }
  // Code lines numbered; signature lines with their roles and names at the end.
  EXPECT_TRUE(has(job.text(2), "1eins2zwei")) << job.text(2);
  const auto last = job.text(pages - 1);
  EXPECT_TRUE(has(last, "Erstellt"));
  // Both forms of the name, with or without its period, are accepted.
  EXPECT_TRUE(has(last, "DrLeaLeitung") || has(last, "Dr.LeaLeitung")) << last;
}

TEST(ZnxdocKeys, NoHeaderUnsupportedKeysAndTheSignatureBlock) {
  TempDir dir;
  // A leading signature block in its own "---" fence comes first, then front matter with keys the
  // PDF cannot honour, and a layout file that only sets the watermark.
  auto job = print(dir,
                   "---\nsignature:\n  doc_no: SOP-QM-001\n  meaning: Freigabe\n  signed_by: Anna Muster\n"
                   "  signed_at: \"2026-05-01T10:00:00+02:00\"\n  sha256: abc123\n---\n"
                   "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\ntitle: Ohne Kopf\nno-header: true\npage-size: Letter\n"
                   "pdf-standard: PDF/A-2b\nslides: true\ntimezone: Europe/Berlin\nmeta:\n    schema: znx-form-record/v1\n"
                   "---\n# Ohne Kopf\n\nText.\n",
                   "watermark: MUSTER\n");
  ASSERT_EQ(job.result.status, 0) << job.result.err;
  ASSERT_TRUE(job.pdf);
  const auto [w, h] = job.size(0);
  // Letter is 8.5 × 11 inches, or 215.9 × 279.4 mm.
  EXPECT_NEAR(w, 215.9, 1);
  EXPECT_NEAR(h, 279.4, 1);
  const auto text = job.all();
  // With no-header, neither a page counter nor the version text is printed.
  EXPECT_FALSE(has(text, "Seite1von")) << text;
  EXPECT_FALSE(has(text, "Version1.0")) << text;
  // The watermark is checked in drawing order, where its letters stay together.
  EXPECT_TRUE(has(job.raw(0), "MUSTER")) << job.raw(0);
  // The signature block as a box with its fields, the time in the document's zone.
  EXPECT_TRUE(has(text, "ElektronischeSignatur"));
  EXPECT_TRUE(has(text, "AnnaMuster"));
  EXPECT_TRUE(has(text, "Freigabe"));
  // signed_at carries +02:00, the offset the document's zone uses at that moment, so 10:00 is
  // printed as given.
  EXPECT_TRUE(has(text, "10:00")) << text;
  // Keys that cannot be honoured are named in the warnings; meta is data, not print.
  const auto warnings = job.warnings();
  // The dump keeps UTF-8 as is, so the „“ marks around each key can be matched directly.
  EXPECT_TRUE(has(warnings, "„pdf-standard“")) << warnings;
  EXPECT_TRUE(has(warnings, "„slides“")) << warnings;
  EXPECT_FALSE(has(warnings, "meta")) << warnings;
}

// Images: only files inside the job folder are shown; everything else, and
// what is missing, becomes a placeholder with a warning.
TEST(ZnxdocKeys, ImagesOutsideTheJobFolderOrMissingArePlaceholders) {
  TempDir outer;
  outer.write("geheim.png", "not shown");
  // The root is a job subfolder of the temporary folder, so "../geheim.png" names a real file just
  // outside it.
  const fs::path root = fs::path(outer.path()) / "job";
  fs::create_directories(root);
  TempDir& dir = outer;  // writes below go into job/
  dir.write("job/doc.md",
            "# Bilder\n\n![fehlt](fehlt.png)\n\n![oben](../geheim.png)\n\n![abs](/etc/hostname)\n\n"
            "![datei](file:///etc/passwd)\n\n![netz](http://127.0.0.1:9/x.png)\n\n![ohne](znx-ohne-bild)\n");
  dir.write("job/script.json", R"([{"args":{"input":"doc.md","output":"doc.pdf"},"tool":"md_to_pdf"}])");
  // --root is the job folder, not the temporary folder that holds geheim.png.
  auto result = run({ZNXDOC_BIN, "run", "--script", "script.json", "--root", root.string()}, {.cwd = root.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto info = Json::parse(result.out.substr(0, result.out.find('\n')));
  std::vector<std::string> warnings = info["warnings"];
  // One warning per image, with the address exactly as written: a missing file, a path leaving the
  // root, an absolute path, a file: URL, a loopback http URL and a bare name.
  for (const char* url : {"fehlt.png", "../geheim.png", "/etc/hostname", "file:///etc/passwd", "http://127.0.0.1:9/x.png", "znx-ohne-bild"}) {
    SCOPED_TRACE(url);
    EXPECT_NE(std::ranges::find(warnings, std::string("Bild nicht gefunden: ") + url), warnings.end()) << info.dump();
  }
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file((root / "doc.pdf").string()));
  ASSERT_TRUE(pdf);
  std::unique_ptr<poppler::page> page(pdf->create_page(0));
  const auto bytes = page->text().to_utf8();
  const std::string text(bytes.begin(), bytes.end());
  // The placeholder shows the address as text, while nothing of /etc/passwd reaches the page.
  EXPECT_TRUE(has(text, "../geheim.png")) << text;
  EXPECT_FALSE(has(text, "root:x:0:0"));
}

// A document that tries to run code or read the machine's files prints as
// inert text and nothing of it runs.
TEST(ZnxdocKeys, HostileDocumentPrintsInert) {
  struct Case {
    const char* name;
    const char* markdown;
  };
  const Case cases[] = {
      {"script tag", "<script>document.body.innerHTML = 'PWNED-SCRIPT'</script>"},
      {"event handler", "<img src=\"nope.png\" onerror=\"document.body.innerHTML='PWNED-ONERROR'\">"},
      {"svg script", "<svg><script>document.body.innerHTML='PWNED-SVG'</script><circle r=\"5\" onload=\"document.body.innerHTML='PWNED-SVGLOAD'\"/></svg>"},
      {"iframe of a file", "<iframe src=\"file:///etc/passwd\"></iframe>"},
      {"object", "<object data=\"file:///etc/passwd\"></object>"},
      {"javascript link", "[klick](javascript:document.body.innerHTML='PWNED-LINK')"},
      {"style import", "<style>@import url('file:///etc/passwd'); body { display: none }</style>"},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0; url=file:///etc/passwd\">"},
      {"svg image", "<svg><image href=\"file:///etc/passwd\" /></svg>"},
      {"raw image of a file", "<img src=\"file:///etc/passwd\" alt=\"pw\">"},
      {"template break", "</script><script>document.body.innerHTML='PWNED-BREAK'</script>"},
  };
  std::string doc = "# Feindlich\n\nsichtbarer Text\n\n";
  // Each case becomes a list item with its name, followed by its raw markup as a separate
  // paragraph.
  for (const auto& c : cases) doc += std::string("- ") + c.name + "\n\n" + c.markdown + "\n\n";
  TempDir dir;
  auto job = print(dir, doc);
  ASSERT_EQ(job.result.status, 0) << job.result.err;
  ASSERT_TRUE(job.pdf);
  const auto text = job.all();
  EXPECT_TRUE(has(text, "sichtbarerText")) << text;
  // Each script, handler or link writes PWNED text if it runs, so its absence shows none ran; the
  // missing passwd line likewise shows no file was read in.
  EXPECT_FALSE(has(text, "PWNED")) << text;
  EXPECT_FALSE(has(text, "root:x:0")) << text;
  // Raw HTML images of other places lose their address in the sanitiser or
  // become placeholders; none loads.
  EXPECT_FALSE(has(job.warnings(), "Diagramm")) << job.warnings();
  // After the run, the folder holds no entry whose name starts with .znxdoc.
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_FALSE(entry.path().filename().string().starts_with(".znxdoc"));
}

}  // namespace
}  // namespace tarnwick::test
