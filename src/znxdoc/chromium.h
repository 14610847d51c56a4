#pragma once
// Printing an HTML file with headless Chromium, driven over its debugging
// pipe: load the page, wait until it says it is ready, print to PDF.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::znxdoc {

// The browser to print with: `ZNXDOC_CHROMIUM`, then chromium,
// chromium-browser and google-chrome on the search path; empty when none.
std::filesystem::path findChromium();

struct PrintRequest {
  std::filesystem::path page;     // the HTML file to print
  std::filesystem::path profile;  // a fresh folder for the browser's profile (removed by the caller)
  bool outline = true;            // bookmarks from the headings
  std::chrono::seconds timeout{50};
};

struct Printed {
  std::string pdf;     // the PDF's bytes
  std::string title;   // what the page answered
  std::vector<std::string> warnings;
  std::string renderer;  // "chromium 156"
};

std::expected<Printed, std::string> printPage(const std::filesystem::path& chromium, const PrintRequest& request);

}  // namespace tarnwick::znxdoc
