#pragma once
// The HTML export: KaTeX's style sheet with its fonts inlined, and the
// wrapping of a rendered body and its CSS into one self-contained document.
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/shell.h"

namespace tarnwick::render {

// KaTeX's style sheet as stored in the program (its fonts named as fonts/...).
std::string_view GetKatexCSS();

// The same sheet with every woff2 font as a data URL and the woff/ttf
// alternatives dropped. Computed once per process; every caller gets the
// same text.
const std::string& GetKatexCSSInline();

// A complete HTML document around `body` and `css`; KaTeX's inlined sheet is
// added when the body holds typeset formulas. Neither part is escaped: the
// body is HTML the page has already sanitised.
std::string StandaloneHTML(std::string_view body, std::string_view css);

// Asks for a file (`proposedName` offered, "exported.html" when empty) and
// writes StandaloneHTML(html, css) there: the written path, "" when the user
// cancelled, or the dialog's or the write's failure.
Result<std::string> ExportHTML(platform::Shell* shell, std::string_view html, std::string_view css,
                               std::string proposedName);

}  // namespace tarnwick::render
