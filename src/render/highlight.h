#pragma once
// Code highlighting in class mode: tokens as spans with the short token
// classes of the Pygments naming scheme (`k`, `s`, `c`, ...), inside a
// `pre class="chroma"`; the colours come from the style sheets of `styleCSS`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarnwick::render {

// The highlighted, escaped code (the inside of `<code>`), or nullopt when
// the language is unknown. Linear in the code's length.
std::optional<std::string> highlightCode(std::string_view language, std::string_view code);

// Whether `language` (an info word such as `go`, `c++`, `sh`) is known.
bool knowsLanguage(std::string_view language);

// The style names the highlighter knows; the first is the fallback.
std::vector<std::string> styleNames();

// The style sheet of a style in class mode (rules for `.chroma` and for each
// token class); an unknown name gives the fallback style's sheet.
Result<std::string> styleCSS(std::string_view style);

}  // namespace tarnwick::render
