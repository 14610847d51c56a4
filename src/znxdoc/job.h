#pragma once
// The step md_to_pdf: doc.md and layout.yaml of a job folder to a PDF.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znxdoc/settings.h"

namespace tarnwick::znxdoc {

struct Rendered {
  int pages = 0;
  std::string title;
  std::string renderer;
  std::vector<std::string> warnings;
};

// The job folder's print page for `markdown` with these settings: the
// embedded page with its security policy, script nonce and the job filled in.
std::string printPageHtml(const Settings& settings, std::string_view markdown, std::string_view nonce);

// `input` (and `layout`, when given) to the PDF `output`, all inside `root`.
// A fault of the document comes back with its line.
std::expected<Rendered, DocError> markdownToPdf(const std::filesystem::path& root, const std::filesystem::path& input,
                                                const std::optional<std::filesystem::path>& layout,
                                                const std::filesystem::path& output, std::string_view version);

}  // namespace tarnwick::znxdoc
