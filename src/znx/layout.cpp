/*
 * Builds the YAML layout for the PDF renderer from the document's merged identity and the caller's
 * watermark, header centre, logo and language. The values first fill a LayoutFile. The non-empty
 * ones then become yaml::Entry records, with the header as one nested mapping, and
 * yaml::writeMapping renders them.
 */
#include "znx/layout.h"

#include <vector>

#include "znx/kinds.h"
#include "znx/meta.h"
#include "znx/text.h"
#include "znx/yaml.h"

namespace tarnwick::znx {
namespace {

constexpr int64_t kWatermarkChars = 60;

struct LayoutHeader {
  std::string logo, left, center, right;
  bool empty() const { return logo.empty() && left.empty() && center.empty() && right.empty(); }
};

struct LayoutFile {
  std::string lang, title, watermark;
  LayoutHeader header;
  bool hasHeader = false;
};

void addIfSet(std::vector<yaml::Entry>& entries, std::string key, const std::string& value) {
  if (!value.empty()) entries.push_back({std::move(key), value, {}});
}

}  // namespace

std::string watermarkText(std::string_view text) {
  std::string collapsed = collapseSpace(text);
  size_t end = 0;
  // Counts decoded characters rather than bytes and advances by each character's byte size. A text
  // of 70 characters keeps its first 60, and a cut does not land inside a multi-byte character.
  for (int64_t n = 0; end < collapsed.size() && n < kWatermarkChars; ++n)
    end += decodeRune(collapsed, end).size;
  collapsed.resize(end);
  return collapsed;
}

std::string LayoutYAML(std::string_view text, std::string_view watermark, std::string_view center,
                       std::string_view logo, std::string_view lang) {
  Meta meta = DocumentMeta(text);
  LayoutFile file{std::string(lang), meta.title, watermarkText(watermark), {}, false};
  LayoutHeader& h = file.header;
  h.logo = std::string(logo);
  h.center = std::string(center);
  if (!meta.kind.empty()) h.left = kindShort(meta.kind);
  if (!meta.refNo.empty()) {
    h.right = meta.refNo;
    // For example, refNo "SOP-QM-001" with version "2.1" gives "SOP-QM-001 · Version 2.1". A
    // version without a reference number is left out of the header.
    if (!meta.version.empty()) h.right += " · Version " + meta.version;
  }
  // A document with nothing but a title still gets a header naming it.
  if (h.left.empty()) h.left = meta.title;
  file.hasHeader = !h.empty();

  std::vector<yaml::Entry> entries;
  addIfSet(entries, "lang", file.lang);
  addIfSet(entries, "title", file.title);
  addIfSet(entries, "watermark", file.watermark);
  if (file.hasHeader) {
    yaml::Entry header{"header", {}, {}};
    addIfSet(header.children, "logo", h.logo);
    addIfSet(header.children, "left", h.left);
    addIfSet(header.children, "center", h.center);
    addIfSet(header.children, "right", h.right);
    entries.push_back(std::move(header));
  }
  // With no key at all, the result is empty text rather than an empty mapping.
  if (entries.empty()) return {};
  auto written = yaml::writeMapping(entries);
  return written ? std::move(*written) : std::string();
}

}  // namespace tarnwick::znx
