// znxdoc as Tarnwick runs it: a real child process in a job folder, its
// answer on standard output or standard error, its PDF read back with
// poppler and its page images checked on disk.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page.h>

#include <fmt/format.h>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each script is a JSON list of steps. Every step names a tool and its args, and paths in args are
// relative to the job folder passed as --root.
const std::string kPdfScript = R"([{"args":{"input":"doc.md","output":"doc.pdf"},"tool":"md_to_pdf"}])";
const std::string kPdfLayoutScript =
    R"([{"args":{"input":"doc.md","layout":"layout.yaml","output":"doc.pdf"},"tool":"md_to_pdf"}])";
// The steps must run in this order: doc_open reads the PDF that the first step writes, and the
// export step then names doc 1 and a target folder.
const std::string kImagesScript =
    R"([{"args":{"input":"doc.md","layout":"layout.yaml","output":"doc.pdf"},"tool":"md_to_pdf"},)"
    R"({"args":{"path":"doc.pdf"},"tool":"doc_open"},)"
    R"({"args":{"doc":1,"dpi":110,"folder":"pages"},"tool":"doc_export_images"}])";

// Writes the script into the job folder, replacing any earlier script.json. It then runs the
// binary with both its working directory and --root set to that folder, so the relative
// "script.json" resolves inside it.
ProcessResult znxdoc(const TempDir& job, const std::string& script) {
  job.write("script.json", script);
  return run({ZNXDOC_BIN, "run", "--script", "script.json", "--root", job.path()}, {.cwd = job.path()});
}

// Returns the last non-blank line without its ending. Trailing newlines, carriage returns and
// spaces are skipped first. For example, "a\nb\n\n" gives "b", and text made only of those
// characters gives an empty string.
std::string lastLine(const std::string& text) {
  auto end = text.find_last_not_of("\n\r ");
  if (end == std::string::npos) return {};
  auto start = text.rfind('\n', end);
  // The line starts just after the previous newline, or at 0 when there is none, and its length
  // includes the character at end.
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Parses only the first line of standard output. The third argument false makes a parse error
// return a discarded value instead of throwing, and the caller catches that with is_object().
Json stepInfo(const ProcessResult& result) {
  return Json::parse(result.out.substr(0, result.out.find('\n')), nullptr, false);
}

// Holds the loaded poppler document. Every accessor dereferences doc, so it relies on readPdf
// having loaded a file.
struct Pdf {
  std::unique_ptr<poppler::document> doc;
  int pages() const { return doc->pages(); }
  std::string text(int page) const {
    // create_page hands back a new page that the unique_ptr frees when text returns.
    std::unique_ptr<poppler::page> p(doc->create_page(page));
    auto bytes = p->text().to_utf8();
    return std::string(bytes.begin(), bytes.end());
  }
  std::string all() const {
    std::string out;
    // Each page's text is followed by a newline, in page order.
    for (int i = 0; i < pages(); ++i) out += text(i) + "\n";
    return out;
  }
  // Reads a document info entry such as "Title" and returns its UTF-8 bytes as a std::string.
  std::string info(const char* key) const {
    auto bytes = doc->info_key(key).to_utf8();
    return std::string(bytes.begin(), bytes.end());
  }
  // Page size in millimetres.
  std::pair<double, double> size(int page) const {
    std::unique_ptr<poppler::page> p(doc->create_page(page));
    auto rect = p->page_rect();
    // page_rect is in points, at 72 per inch and 25.4 mm per inch. An A4 width of 595.28 pt
    // therefore gives 210 mm.
    return {rect.width() * 25.4 / 72, rect.height() * 25.4 / 72};
  }
};

Pdf readPdf(const std::string& path) {
  // If loading fails, doc is null. ADD_FAILURE marks the test failed but does not return, so the
  // Pdf still comes back.
  Pdf pdf{std::unique_ptr<poppler::document>(poppler::document::load_from_file(path))};
  if (!pdf.doc) ADD_FAILURE() << "not a PDF: " << path;
  return pdf;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// poppler's text keeps the words but not always their spacing.
std::string squeezed(std::string text) {
  // Drops spaces, newlines and tabs, so checks compare only the visible characters. For example,
  // "Seite 1 von 3" becomes "Seite1von3".
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
  return text;
}

TEST(ZnxdocProtocol, VersionLineNamesAVersionTheClientAccepts) {
  auto result = run({ZNXDOC_BIN, "--version"});
  EXPECT_EQ(result.status, 0);
  std::smatch m;
  // The regex finds the first "znxdoc X.Y.Z" anywhere in standard output. The match is asserted,
  // so m is read only when it holds.
  ASSERT_TRUE(std::regex_search(result.out, m, std::regex(R"(znxdoc (\d+)\.(\d+)\.(\d+))"))) << result.out;
  const auto version = std::make_tuple(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
  // Tuples compare element by element: 0.16.0 and 1.0.0 pass, while 0.15.9 fails.
  EXPECT_GE(version, std::make_tuple(0, 16, 0));
}

TEST(ZnxdocProtocol, BadScriptsAndCallsExitWithStatusTwoAndAClearLine) {
  struct Case {
    const char* name;
    std::string script;
    const char* line;
  };
  // Each case pairs a script with a line that must prefix the last line of standard error, so text
  // after that prefix may vary.
  const Case cases[] = {
      {"not JSON", "[{", "znxdoc: script.json: kein gültiges JSON"},
      {"not a list", R"({"tool":"md_to_pdf"})", "znxdoc: script.json: erwartet eine Liste von Schritten"},
      {"unknown tool", R"([{"args":{},"tool":"md_to_docx"}])", "znxdoc: step 1 (md_to_docx): unbekanntes Werkzeug „md_to_docx“"},
      {"missing input", R"([{"args":{"output":"doc.pdf"},"tool":"md_to_pdf"}])", "znxdoc: step 1 (md_to_pdf): „input“ fehlt"},
      {"path leaves the folder", R"([{"args":{"input":"../doc.md","output":"doc.pdf"},"tool":"md_to_pdf"}])",
       "znxdoc: step 1 (md_to_pdf): „input“ liegt außerhalb des Job-Ordners"},
      {"dpi not a number", R"([{"args":{"path":"doc.pdf"},"tool":"doc_open"},{"args":{"doc":1,"dpi":"110","folder":"p"},"tool":"doc_export_images"}])",
       "znxdoc: step 2 (doc_export_images): „dpi“ fehlt oder ist keine ganze Zahl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh job folder, so no script or output from one case leaks into the next.
    TempDir job;
    job.write("doc.md", "# A\n");
    auto result = znxdoc(job, c.script);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(lastLine(result.err).starts_with(c.line)) << result.err;
    // On these errors nothing may reach standard output, the stream that stepInfo parses.
    EXPECT_EQ(result.out, "");
  }
  // An unknown subcommand without any script is a usage error and also exits with status 2.
  auto usage = run({ZNXDOC_BIN, "print", "doc.md"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(lastLine(usage.err), "znxdoc: unbekannter Aufruf");
}

TEST(ZnxdocProtocol, DocumentFaultsEndWithTheStepAndTheLineOfTheKey) {
  struct Case {
    std::string doc;
    std::string tail;
  };
  const Case cases[] = {
      {"---\ntitle: A\npage-size: A7\n---\n# A\n", "in line 3: unbekannte Seitengröße „A7“"},
      {"---\ntitle: A\n\nmargin: breit\n---\n", "in line 4: ungültiger Seitenrand „breit“"},
      {"---\ntitle: [A\n---\n", "in line 2: ungültiges YAML im Front Matter"},
  };
  // Status 1, not 2, marks a fault inside the document. The regex pins the whole last line to step
  // 1 and a line number, and the tail check pins the message.
  const std::regex form(R"(^znxdoc: step 1 \(md_to_pdf\): in line (\d+): (.*)$)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    TempDir job;
    job.write("doc.md", c.doc);
    auto result = znxdoc(job, kPdfScript);
    EXPECT_EQ(result.status, 1);
    const auto line = lastLine(result.err);
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    EXPECT_TRUE(contains(line, c.tail)) << line;
    // A failed step must leave no PDF behind.
    EXPECT_FALSE(fs::exists(job / "doc.pdf"));
  }
  // A fault outside doc.md names no line of it.
  TempDir job;
  job.write("doc.md", "# A\n");
  // Malformed YAML in the layout file. Its message names layout.yaml and uses the word "Zeile", so
  // "in line" must appear nowhere in standard error.
  job.write("layout.yaml", "header: [a\n");
  auto result = znxdoc(job, kPdfLayoutScript);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(lastLine(result.err).starts_with("znxdoc: step 1 (md_to_pdf): layout.yaml, Zeile")) << result.err;
  EXPECT_FALSE(contains(result.err, "in line"));
}

// The document of the release check: headings, a table over two pages, a
// formula, a diagram, a form with every field kind, a local image, and a
// layout file with a watermark; printed and turned into page images.
TEST(ZnxdocProtocol, FullDocumentToPdfAndPageImages) {
  TempDir job;
  // Runs the sample generator under node to build the "full" job folder, with its own script.json
  // and content. The test stops if the generator fails.
  ASSERT_EQ(run({"/usr/bin/env", "node", std::string(ZNXDOC_SOURCE_DIR) + "/bench/znxdoc_samples.mjs", job.path(), "full"}).status, 0);
  const fs::path root = fs::path(job.path()) / "full";
  // Runs like znxdoc(), with the generated folder as both working directory and root, but writes
  // no script of its own.
  auto result = run({ZNXDOC_BIN, "run", "--script", "script.json", "--root", root.string()}, {.cwd = root.string()});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto info = stepInfo(result);
  ASSERT_TRUE(info.is_object()) << result.out;
  // value() falls back to 0 or "" when the key is absent, so a missing count fails the check below
  // it.
  const int pages = info.value("pages", 0);
  EXPECT_GE(pages, 3);
  EXPECT_EQ(info.value("title", ""), "Laborprüfung mit Formular");
  EXPECT_TRUE(info.value("renderer", "").starts_with("chromium ")) << info.dump();
  // The warnings array must be present and empty, so any warning fails this check.
  EXPECT_EQ(info["warnings"], Json::array()) << info.dump();
  EXPECT_EQ(info.value("formulas", ""), "typeset");

  auto pdf = readPdf((root / "doc.pdf").string());
  // The page count reported on standard output must match the PDF itself.
  ASSERT_EQ(pdf.pages(), pages);
  EXPECT_EQ(pdf.info("Title"), "Laborprüfung mit Formular");
  EXPECT_EQ(pdf.info("Author"), "Anna Muster");
  EXPECT_EQ(pdf.info("Subject"), "Beispiel für alle Inhalte");
  EXPECT_EQ(pdf.info("Keywords"), "Labor, Prüfung, Beispiel");
  const auto [w, h] = pdf.size(0);
  // An A4 page of 210 × 297 mm is allowed 1 mm either way.
  EXPECT_NEAR(w, 210, 1);
  EXPECT_NEAR(h, 297, 1);

  int tableHeaders = 0;
  for (int i = 0; i < pages; ++i) {
    SCOPED_TRACE(i + 1);
    const auto text = squeezed(pdf.text(i));
    // Header, footer and watermark on every page.
    EXPECT_TRUE(contains(text, "Standardarbeitsanweisung"));
    EXPECT_TRUE(contains(text, "SOP-LAB-007·Version1.2"));
    EXPECT_TRUE(contains(text, squeezed(fmt::format("Seite {} von {}", i + 1, pages)))) << text;
    // The diagonal watermark is one run in the order the page draws it.
    std::unique_ptr<poppler::page> page(pdf.doc->create_page(i));
    // raw_order_layout gives text in the order the page draws it rather than in reading order.
    const auto raw = page->text(page->page_rect(), poppler::page::raw_order_layout).to_utf8();
    EXPECT_TRUE(contains(squeezed(std::string(raw.begin(), raw.end())), "ENTWURF"));
    // The table's header row after squeezing. Counting the pages that contain it shows whether the
    // row repeats.
    if (contains(text, "Nr.MesspunktWertBewertung")) ++tableHeaders;
  }
  // The table runs over two pages and its header row is on both.
  EXPECT_GE(tableHeaders, 2);
  const auto all = squeezed(pdf.all());
  EXPECT_TRUE(contains(all, "Messpunkt60"));
  EXPECT_TRUE(contains(all, "σ")) << "formula typeset";
  EXPECT_FALSE(contains(all, "\\sqrt")) << "formula printed as source";
  EXPECT_TRUE(contains(all, "Probenehmen")) << "diagram drawn";
  // The diagram's source keyword after squeezing. Finding it would mean the diagram was printed as
  // text.
  EXPECT_FALSE(contains(all, "flowchartLR"));
  EXPECT_TRUE(contains(all, "Qualitätssicherung")) << "field default value";
  EXPECT_TRUE(contains(all, "PrüfendePerson")) << "signature role";
  EXPECT_TRUE(contains(all, "TT.MM.JJJJ")) << "pattern guide";
  // Tooltips and fill tips are for the screen only.
  EXPECT_FALSE(contains(all, "Raum,GerätoderMessstelle"));
  EXPECT_FALSE(contains(all, "DieserTipperscheint"));

  // One PNG per page at 110 dpi: an A4 page is 909 × 1286 pixels.
  for (int n = 1; n <= pages; ++n) {
    // Images are numbered from 1 and named after the PDF's stem.
    const auto file = root / "pages" / fmt::format("doc_page_{}.png", n);
    ASSERT_TRUE(fs::exists(file)) << file;
    // PNG header: width and height as big-endian numbers at bytes 16 and 20.
    const auto bytes = slurp(file.string());
    ASSERT_GT(bytes.size(), 24u);
    // Builds a 32-bit value from four bytes, most significant first. Casting each char to unsigned
    // char stops sign extension for bytes above 127.
    auto be = [&](size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    // 210 / 25.4 × 110 = 909.4 and 297 / 25.4 × 110 = 1286.2. The tolerance of 1 covers rounding
    // either way.
    EXPECT_NEAR(be(16), 909, 1);
    EXPECT_NEAR(be(20), 1286, 1);
  }
  // No image may exist past the last page.
  EXPECT_FALSE(fs::exists(root / "pages" / fmt::format("doc_page_{}.png", pages + 1)));
  // Nothing of the browser is left in the job folder.
  for (const auto& entry : fs::directory_iterator(root)) EXPECT_FALSE(entry.path().filename().string().starts_with(".znxdoc")) << entry.path();
}

}  // namespace
}  // namespace tarnwick::test
