#pragma once
// How a file dialog request maps onto GTK's file chooser, without GTK.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::gtk {

// The glob patterns of one filter ("*.md;*.markdown" holds two). "*.*" means
// every file, as on Windows; GTK would read it as "names with a dot".
std::vector<std::string> gtkFilterPatterns(std::string_view pattern);

}  // namespace tarnwick::gtk
