/*
 * Works on the printed PDF with two libraries. writePdf parses the browser's bytes in memory with
 * qpdf, sets the document information and the catalog language, writes the result and returns its
 * page count. pageCount and exportImages open a file with poppler, to count its pages or to render
 * each page as a PNG. Failures come back as messages.
 */
#include "znxdoc/pdf_files.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>
#include <memory>

namespace tarnwick::znxdoc {

namespace fs = std::filesystem;

std::expected<int, std::string> writePdf(const std::string& pdf, const PdfInfo& info, const fs::path& output) {
  try {
    QPDF doc;
    doc.setSuppressWarnings(true);
    // The name is only a label for qpdf's messages; a parse failure throws and ends in the catch
    // below.
    doc.processMemoryFile("doc.pdf", pdf.data(), pdf.size());
    auto trailer = doc.getTrailer();
    auto infoDict = trailer.getKey("/Info");
    // A PDF without an Info dictionary gets a new indirect one, linked from the trailer.
    if (!infoDict.isDictionary()) {
      infoDict = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", infoDict);
    }
    auto set = [&](const char* key, const std::string& value) {
      // Empty values leave whatever the browser wrote for that key.
      if (!value.empty()) infoDict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
    };
    set("/Title", info.title);
    set("/Author", info.author);
    set("/Subject", info.subject);
    set("/Keywords", info.keywords);
    set("/Creator", info.creator);
    set("/Producer", info.producer);
    if (!info.lang.empty()) doc.getRoot().replaceKey("/Lang", QPDFObjectHandle::newUnicodeString(info.lang));
    const int pages = static_cast<int>(doc.getAllPages().size());
    // The page count is taken before writing; the writer goes straight to the output path.
    QPDFWriter writer(doc, output.c_str());
    // qpdf's fixed test /ID stays off, so the file gets a regular generated ID.
    writer.setStaticID(false);
    writer.write();
    return pages;
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("PDF lässt sich nicht schreiben: {}", e.what()));
  }
}

std::expected<int, std::string> pageCount(const fs::path& pdf) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  // A missing, unreadable or password-locked file gives the same message.
  if (!doc || doc->is_locked()) return std::unexpected(fmt::format("„{}“ ist kein lesbares PDF", pdf.filename().string()));
  return doc->pages();
}

std::expected<int, std::string> exportImages(const fs::path& pdf, int dpi, const fs::path& folder) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  if (!doc || doc->is_locked()) return std::unexpected(fmt::format("„{}“ ist kein lesbares PDF", pdf.filename().string()));
  std::error_code ec;
  // An existing folder is no error; only a failed creation stops.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("Ordner „{}“: {}", folder.string(), ec.message()));
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing |
                            poppler::page_renderer::text_hinting);
  renderer.set_image_format(poppler::image::format_rgb24);
  const std::string stem = pdf.stem().string();
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // Stops at the first page that fails; images of earlier pages stay in the folder.
    if (!page) return std::unexpected(fmt::format("Seite {} lässt sich nicht lesen", i + 1));
    const auto image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid()) return std::unexpected(fmt::format("Seite {} lässt sich nicht zeichnen", i + 1));
    // Page numbers in file names start at 1: report.pdf gives report_page_1.png, report_page_2.png
    // and so on.
    const auto file = folder / fmt::format("{}_page_{}.png", stem, i + 1);
    if (!image.save(file.string(), "png", dpi)) return std::unexpected(fmt::format("„{}“ lässt sich nicht schreiben", file.string()));
  }
  return pages;
}

}  // namespace tarnwick::znxdoc
