/*
 * Turns one Markdown file and its optional layout file into a PDF. markdownToPdf reads both files,
 * gets Settings from readSettings, writes a generated HTML print page and a browser profile folder
 * into the job folder under a random name, and has printPage print that page with the browser that
 * findChromium found. It then lets writePdf add the document information and write the output.
 * printPageHtml builds the page from the embedded index.html by filling its three placeholders
 * with a content security policy, a script nonce and the job as JSON. Once its paths are set, the
 * Cleanup object removes the page and the profile on every return path.
 */
#include "znxdoc/job.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/embedded.h"
#include "znxdoc/chromium.h"
#include "znxdoc/pdf_files.h"

namespace tarnwick::embedded {
// The embedded print page's files; printPageHtml looks up index.html among them.
std::span<const File> print_page();
}

namespace tarnwick::znxdoc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads the whole file as bytes, in binary mode with no newline translation; gives nullopt when
// the file cannot be opened.
std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Draws 24 characters from the 36 letters and digits; sizeof kChars counts the terminating null,
// hence the minus one. One call names the job's temporary files, and a separate call gives the
// script nonce.
std::string randomToken() {
  std::random_device device;
  std::string out;
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 24; ++i) out += kChars[device() % (sizeof kChars - 1)];
  return out;
}

// Local date as YYYY-MM-DD, which readSettings uses for a date of today; the ten characters and
// the null fit in the buffer.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Only the first occurrence is replaced, and a missing placeholder leaves the text as it is.
void replaceOnce(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// Removes the job's own files however the step ends.
struct Cleanup {
  std::vector<fs::path> paths;
  // Errors are ignored so that the destructor never throws; remove_all handles both the page file
  // and the profile folder.
  ~Cleanup() {
    for (const auto& p : paths) {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  }
};

}  // namespace

std::string printPageHtml(const Settings& s, std::string_view markdown, std::string_view nonce) {
  const auto page = embedded::find(embedded::print_page(), "index.html");
  // Without the embedded page the text is empty, the replacements find nothing, and the result is
  // empty.
  std::string html(page.value_or(""));

  Json signatures = Json::array();
  for (const auto& signer : s.signatures) signatures.push_back({{"role", signer.role}, {"name", signer.name}});
  Json classes = Json::array({"znxdoc-table-" + s.tableStyle});
  if (!s.tableHeaderRepeat) classes.push_back("znxdoc-no-repeat");
  // Pixels per millimetre at CSS's 96 px per inch, about 3.78. An A4 page with 20mm on every side
  // has a 170mm × 257mm text area, about 642.5px × 971.3px.
  const double px = 96 / 25.4;
  Json job = {
      {"markdown", markdown},
      {"lang", s.lang},
      {"title", s.title},
      {"css", pageCss(s)},
      {"watermark", s.watermark},
      {"codeTheme", s.codeTheme},
      {"lineNumbers", s.lineNumbers},
      {"toc", s.toc},
      {"noExternal", s.noExternal},
      {"timezone", s.timezone},
      {"taskStyle", s.taskStyle},
      {"signatures", signatures},
      {"signature", s.signature},
      {"classes", classes},
      {"pageHeight", (s.pageHeight - s.margin[0] - s.margin[2]) * px},
      {"pageWidth", (s.pageWidth - s.margin[1] - s.margin[3]) * px},
  };
  // Compact JSON with non-ASCII text kept as it is; invalid UTF-8 in the document is replaced
  // instead of throwing.
  std::string data = job.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Inside a script element nothing may look like a tag.
  std::string safe;
  safe.reserve(data.size());
  for (char c : data) {
    if (c == '<') safe += "\\u003c";
    else safe += c;
  }

  // The page may run its own script only, show images of the job folder
  // (the page turns every other address into a placeholder) and use its
  // own styles and embedded fonts; nothing else loads.
  const std::string csp = fmt::format(
      "default-src 'none'; script-src 'nonce-{}'; style-src 'unsafe-inline'; font-src data:; img-src file: data:; "
      "base-uri 'none'; form-action 'none'",
      nonce);
  replaceOnce(html, "__ZNXDOC_CSP__", csp);
  replaceOnce(html, "__ZNXDOC_NONCE__", nonce);
  // Last, so that nothing of the document is searched for placeholders.
  replaceOnce(html, "__ZNXDOC_JOB__", safe);
  return html;
}

std::expected<Rendered, DocError> markdownToPdf(const fs::path& root, const fs::path& input,
                                                const std::optional<fs::path>& layout, const fs::path& output,
                                                std::string_view version) {
  auto markdown = readFile(input);
  if (!markdown) return std::unexpected(DocError{0, fmt::format("„{}“ lässt sich nicht lesen", input.filename().string())});
  std::string layoutText;
  if (layout) {
    auto text = readFile(*layout);
    if (!text) return std::unexpected(DocError{0, fmt::format("„{}“ lässt sich nicht lesen", layout->filename().string())});
    layoutText = *text;
  }
  auto settings = readSettings(*markdown, layoutText, today());
  if (!settings) return std::unexpected(settings.error());

  const auto chromium = findChromium();
  if (chromium.empty())
    return std::unexpected(DocError{0, "Chromium nicht gefunden (ZNXDOC_CHROMIUM, chromium, chromium-browser oder google-chrome)"});

  // The page sits in the job folder, so the document's relative images
  // resolve there; the browser's profile is thrown away with the job.
  const std::string token = randomToken();
  // Declared before the page is written, so a failed write or a failed print still removes what
  // was created.
  Cleanup cleanup;
  // The hidden names share one token, which pairs the page with its profile and keeps parallel
  // jobs in one folder apart.
  const auto page = root / (".znxdoc-" + token + ".html");
  const auto profile = root / (".znxdoc-profile-" + token);
  cleanup.paths = {page, profile};
  {
    std::ofstream out(page, std::ios::binary | std::ios::trunc);
    // A second token becomes the nonce, so the nonce differs from the file names.
    out << printPageHtml(*settings, *markdown, randomToken());
    if (!out) return std::unexpected(DocError{0, "Die Druckseite lässt sich nicht schreiben"});
  }
  std::error_code ec;
  // Errors of both calls are ignored. The permissions replace any others with read, write and
  // search for the owner only.
  fs::create_directories(profile, ec);
  fs::permissions(profile, fs::perms::owner_all, ec);

  PrintRequest request{.page = fs::absolute(page), .profile = fs::absolute(profile), .outline = settings->bookmarks};
  auto printed = printPage(chromium, request);
  if (!printed) return std::unexpected(DocError{0, printed.error()});

  // The title is the one the printed page reported, not the settings' title. The creator falls
  // back to znxdoc, and the producer names this tool's version and the renderer.
  PdfInfo info{.title = printed->title,
               .author = settings->author,
               .subject = settings->subject,
               .keywords = settings->keywords,
               .creator = settings->creator.empty() ? "znxdoc" : settings->creator,
               .producer = fmt::format("znxdoc {} ({})", version, printed->renderer),
               .lang = settings->lang};
  auto pages = writePdf(printed->pdf, info, output);
  if (!pages) return std::unexpected(DocError{0, pages.error()});

  // The settings' warnings come first, then those of the print.
  Rendered rendered{.pages = *pages, .title = printed->title, .renderer = printed->renderer, .warnings = settings->warnings};
  rendered.warnings.insert(rendered.warnings.end(), printed->warnings.begin(), printed->warnings.end());
  return rendered;
}

}  // namespace tarnwick::znxdoc
