/*
 * Looks up a built-in file by exact path in one group, scanning linearly.
 */
#include "platform/embedded.h"

namespace tarnwick::embedded {

std::optional<std::string_view> find(std::span<const File> group, std::string_view path) {
  for (const File& f : group)
    if (f.path == path) return f.data;
  return std::nullopt;
}

}  // namespace tarnwick::embedded
