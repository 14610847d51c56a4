#pragma once
// JSON string literals in the exact form the configuration file uses.
#include <string>
#include <string_view>

namespace tarnwick::config {

// Appends `s` as a JSON string literal: '<', '>', '&', U+2028 and U+2029 as
// \u escapes, control characters escaped, invalid UTF-8 as \ufffd.
void appendJSONString(std::string& out, std::string_view s);

}  // namespace tarnwick::config
