#pragma once
// The file the desktop hands over when it starts the program to open one.
#include <optional>
#include <span>
#include <string>

namespace tarnwick::app {
class App;
}

namespace tarnwick::gtk {

// The Markdown extensions the program is registered for, compared exactly.
inline constexpr const char* markdownExtensions[] = {".md", ".markdown", ".mdown"};

// The opened-with-a-file notification: sent when the process got exactly one
// argument that is not an address (no "://") and whose extension is one of
// `markdownExtensions`; nullopt otherwise.
std::optional<std::string> openedWithFile(std::span<const std::string> args);

// The notification's handler: the command line has already set the initial
// file in every case the notification covers, and it wins.
void onOpenedWithFile(app::App& app, const std::string& path);

}  // namespace tarnwick::gtk
