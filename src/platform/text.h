#pragma once
// Small text helpers on UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::text {

// `s` without the Unicode white space around it.
std::string_view trimSpace(std::string_view s);

// "a b/c" -> "a+b%2Fc": every byte but ASCII letters, digits and "-_.~"
// escaped, the form of a URL query component.
std::string queryEscape(std::string_view s);

// %XX escapes decoded; with `plusIsSpace` (a query string) '+' is a space,
// otherwise (a path) it stays. nullopt on a broken escape.
std::optional<std::string> percentUnescape(std::string_view s, bool plusIsSpace);

}  // namespace tarnwick::text
