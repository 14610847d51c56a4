#pragma once
// Small text helpers on UTF-8.
#include <string>
#include <string_view>

namespace tarnwick::text {

// `s` without the Unicode white space around it.
std::string_view trimSpace(std::string_view s);

// "a b/c" -> "a+b%2Fc": every byte but ASCII letters, digits and "-_.~"
// escaped, the form of a URL query component.
std::string queryEscape(std::string_view s);

}  // namespace tarnwick::text
