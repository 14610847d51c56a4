/*
 * Adds the default extension to a save path without one: "notes" with "md" gives "notes.md", while
 * a cancelled "" stays empty.
 */
#include "platform/shell.h"

#include "platform/paths.h"

namespace tarnwick::platform {

std::string withDefaultExtension(std::string path, std::string_view extension) {
  if (extension.empty() || path.empty() || !paths::host::ext(path).empty()) return path;
  if (!extension.starts_with('.')) path += '.';
  return path + std::string(extension);
}

}  // namespace tarnwick::platform
