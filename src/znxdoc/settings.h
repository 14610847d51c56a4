#pragma once
// What a document asks of the printed page: its front matter (and the
// signature block before it), the layout file Tarnwick writes, and the
// document's identity, read into one set of print settings. A value that
// cannot be printed as written is a fault of the document, reported with the
// line of its key.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::znxdoc {

// A fault in the document (line > 0: the line in doc.md) or in the layout file.
struct DocError {
  int64_t line = 0;
  std::string message;
};

// One running band (header or footer): CSS `content` values of its three boxes.
struct Band {
  std::string left, center, right;
};

struct Signer {
  std::string role;
  std::string name;
};

struct Settings {
  // Document information (PDF metadata, the running header).
  std::string title, author, subject, keywords, creator, label, lang = "de";
  std::string docId, version, date, timezone;
  std::string watermark;
  std::string logo;  // a file inside the job folder
  Band header, footer;
  bool noHeader = false;

  // Page geometry, in millimetres.
  double pageWidth = 210, pageHeight = 297;
  bool landscape = false;
  double margin[4] = {25, 18, 22, 18};  // top, right, bottom, left

  // Type: CSS values, empty for the print sheet's own.
  std::string font, monoFont, fontSize, codeFontSize, tableFontSize, headerFontSize, accent;
  std::vector<std::string> headingSizes;  // h1 … h6, as many as given

  bool toc = false, bookmarks = true, lineNumbers = false, tableHeaderRepeat = true, noExternal = false;
  std::string codeTheme = "light", tableStyle = "grid", taskStyle = "box";
  std::vector<int> pageBreakBefore;  // heading levels that start a new page
  std::vector<Signer> signatures;
  std::map<std::string, std::string> signature;  // a `signature` mapping written in the front matter

  std::vector<std::string> warnings;
};

// The settings of `markdown` (doc.md) and `layoutYaml` (layout.yaml, empty
// for none); `today` is the date "today" stands for (YYYY-MM-DD).
std::expected<Settings, DocError> readSettings(std::string_view markdown, std::string_view layoutYaml,
                                               std::string_view today);

// The page's own style sheet for these settings: page size and margins, the
// running header and footer, fonts and sizes.
std::string pageCss(const Settings& settings);

// A text as a CSS string literal (quotes included), safe inside a style sheet.
std::string cssString(std::string_view text);

}  // namespace tarnwick::znxdoc
