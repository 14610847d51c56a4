#pragma once
// Files built into the program: the page and the version text.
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

// The file of `group` at `path`, if any.
std::optional<std::string_view> find(std::span<const File> group, std::string_view path);

}  // namespace tarnwick::embedded
