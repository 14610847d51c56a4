#pragma once
// Files built into the program at build time (cmake/embed.cmake), one group
// each: the page, the version text, KaTeX's style sheet and fonts for the
// HTML export, and the built-in templates. Below every layer that reads them.
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::embedded {

struct File {
  std::string_view path;  // relative, with '/' separators
  std::string_view data;
};

std::span<const File> page();
std::span<const File> version_text();
std::span<const File> katex();      // katex.css and katexfonts/<name>.woff2
std::span<const File> templates();  // the built-in templates and LIESMICH.md

// The file of `group` at `path`, if any.
std::optional<std::string_view> find(std::span<const File> group, std::string_view path);

}  // namespace tarnwick::embedded
