/*
 * Recognises a launch that names a single Markdown file, and records it as the initial file unless
 * one is already set.
 */
#include "shell/gtk/launch.h"

#include "app/app.h"
#include "platform/paths.h"

namespace tarnwick::gtk {

std::optional<std::string> openedWithFile(std::span<const std::string> args) {
  if (args.size() != 1) return std::nullopt;
  const std::string& arg = args[0];
  if (arg.find("://") != std::string::npos) return std::nullopt;
  const std::string ext = paths::host::ext(arg);
  for (const char* known : markdownExtensions)
    if (ext == known) return arg;
  return std::nullopt;
}

void onOpenedWithFile(app::App& app, const std::string& path) {
  if (app.initialFile().empty()) app.SetInitialFile(path);
}

}  // namespace tarnwick::gtk
