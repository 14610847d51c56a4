#pragma once
// The layout file handed to the external PDF renderer: language, title,
// watermark and a page header built from the document's identity.
#include <string>
#include <string_view>

namespace tarnwick::znx {

// The layout as YAML (keys `lang`, `title`, `watermark`, `header` with
// `logo`, `left`, `center`, `right`; empty ones left out), or empty text when
// every member is empty or writing fails.
std::string LayoutYAML(std::string_view text, std::string_view watermark, std::string_view center,
                       std::string_view logo, std::string_view lang);

// White space runs made one space, trimmed, cut to 60 characters.
std::string watermarkText(std::string_view text);

}  // namespace tarnwick::znx
