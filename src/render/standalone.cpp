/*
 * Builds the single-file HTML export. The embedded KaTeX style sheet has its woff2 font references
 * rewritten into base64 data URLs; this is computed once and cached for the process.
 * StandaloneHTML wraps a body and its CSS into a full document, adding that sheet only when the
 * body contains KaTeX markup. ExportHTML asks the shell's save dialog for a path and writes that
 * document there through fs::writeFile.
 */
#include "render/standalone.h"

#include <openssl/evp.h>

#include <mutex>
#include <span>

#include "platform/embedded.h"
#include "platform/fs.h"

namespace tarnwick::render {
namespace {

constexpr std::string_view kFontStart = "src:url(fonts/";
constexpr std::string_view kWoff2End = ".woff2) format(\"woff2\")";

// Base64 without line breaks gives 4 output characters per 3 input bytes, rounded up, so 5 bytes
// get an 8-character buffer. EVP_EncodeBlock returns the count it wrote, padding included, and the
// string is cut to that count.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool fontNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Replaces each `src:url(fonts/NAME.woff2) format("woff2")...` declaration
// (up to `;` or `}`) by the font's data URL; a font that is not stored stays.
std::string inlineFonts(std::string_view css) {
  std::string out;
  out.reserve(css.size() + 400 * 1024);
  size_t at = 0;
  while (true) {
    size_t start = css.find(kFontStart, at);
    if (start == std::string_view::npos) break;
    size_t nameStart = start + kFontStart.size();
    size_t nameEnd = nameStart;
    while (nameEnd < css.size() && fontNameChar(css[nameEnd])) ++nameEnd;
    // When there is no name, or no `.woff2) format("woff2")` right after it, the text is copied
    // through the name start and the search resumes there, so the same `src:url(fonts/` is not
    // matched again.
    if (nameEnd == nameStart || css.substr(nameEnd, kWoff2End.size()) != kWoff2End) {
      out.append(css.substr(at, nameStart - at));
      at = nameStart;
      continue;
    }
    std::string file = "katexfonts/" + std::string(css.substr(nameStart, nameEnd - nameStart)) + ".woff2";
    auto font = embedded::find(embedded::katex(), file);
    size_t end = nameEnd + kWoff2End.size();
    if (!font) {
      out.append(css.substr(at, end - at));
      at = end;
      continue;
    }
    while (end < css.size() && css[end] != ';' && css[end] != '}') ++end;
    out.append(css.substr(at, start - at));
    out += "src:url(data:font/woff2;base64,";
    out += base64(*font);
    out += ") format(\"woff2\")";
    at = end;
  }
  out.append(css.substr(at));
  return out;
}

}  // namespace

std::string_view GetKatexCSS() { return embedded::find(embedded::katex(), "katex.css").value_or(""); }

const std::string& GetKatexCSSInline() {
  static std::once_flag once;
  static std::string inlined;
  // call_once lets the first caller build the text while any concurrent callers wait, so every
  // caller gets a reference to the same static string.
  std::call_once(once, [] { inlined = inlineFonts(GetKatexCSS()); });
  return inlined;
}

std::string StandaloneHTML(std::string_view body, std::string_view css) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Tarnwick Export</title>\n";
  // This is a plain substring test: any body containing `class="katex` anywhere gets the sheet.
  if (body.find("class=\"katex") != std::string_view::npos) {
    out += "<style>\n";
    out += GetKatexCSSInline();
    out += "\n</style>\n";
  }
  out += "<style>\n";
  out += css;
  out += "\n</style>\n</head>\n<body>\n";
  out += body;
  out += "\n</body>\n</html>\n";
  return out;
}

Result<std::string> ExportHTML(platform::Shell* shell, std::string_view html, std::string_view css,
                               std::string proposedName) {
  if (!shell) return fail("no dialog available");
  platform::DialogRequest req;
  req.kind = platform::DialogRequest::Kind::save;
  req.title = "Export to HTML";
  req.canCreateFolders = true;
  req.defaultName = proposedName.empty() ? "exported.html" : std::move(proposedName);
  req.filters = {{"HTML Files (*.html)", "*.html"}};
  req.defaultExtension = ".html";
  auto chosen = shell->dialog(req);
  // A dialog failure is passed on. An empty path means the user cancelled, which is returned as
  // success with an empty string, and nothing is written.
  if (!chosen) return std::unexpected(chosen.error());
  if (chosen->empty()) return std::string();
  if (auto st = fs::writeFile(*chosen, StandaloneHTML(html, css)); !st) return std::unexpected(st.error());
  return *chosen;
}

}  // namespace tarnwick::render
