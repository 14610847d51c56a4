#pragma once
// Optional components that add to the shell: File menu items, a settings
// page, a service beside App. No component of this program registers one;
// the registry stays so that a build with extensions needs no shell change.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.h"

namespace tarnwick::app {

class Extension {
 public:
  virtual ~Extension() = default;
  using Label = std::function<std::string(std::string_view key, std::string_view fallback)>;
  virtual void FileMenu(platform::MenuItem& fileMenu, const Label& label) = 0;
  virtual bool HasSettings() const = 0;
};

using ExtensionConstructor = std::function<std::unique_ptr<Extension>(const std::string& version)>;

// Constructors registered before start-up, in order.
std::vector<ExtensionConstructor>& extensionRegistry();

}  // namespace tarnwick::app
