#pragma once
// The PDF after printing: document information the browser does not write
// (qpdf), and pages as PNG images (poppler).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::znxdoc {

struct PdfInfo {
  std::string title, author, subject, keywords, creator, producer, lang;
};

// Writes `pdf` (bytes) to `output` with the information set; the page count,
// or a message.
std::expected<int, std::string> writePdf(const std::string& pdf, const PdfInfo& info, const std::filesystem::path& output);

// Every page of the PDF at `pdf` as `<folder>/<stem>_page_<N>.png` at `dpi`;
// the number of pages written, or a message.
std::expected<int, std::string> exportImages(const std::filesystem::path& pdf, int dpi, const std::filesystem::path& folder);

// The page count of a PDF file, or a message (it does not open).
std::expected<int, std::string> pageCount(const std::filesystem::path& pdf);

}  // namespace tarnwick::znxdoc
