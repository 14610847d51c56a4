#pragma once
// Path rules as pure functions, in two flavours: Windows and POSIX. Both are
// compiled and tested on every platform; `host` names the one in force here.
// Nothing in this header touches the file system.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::paths {

namespace windows {
inline constexpr char separator = '\\';
// "C:", "\\host\share" or empty: the volume part at the start of `p`.
std::string_view volumeName(std::string_view p);
bool isAbs(std::string_view p);
// Lexical clean: '/' becomes '\', repeated separators collapse, "." and ".."
// are resolved, a trailing separator is dropped except on a root; "" -> ".".
std::string clean(std::string_view p);
// Joins the non-empty elements with a separator and cleans the result.
std::string join(std::string_view a, std::string_view b);
// `p` made absolute against the absolute folder `cwd` and cleaned; nullopt
// when that is not possible (relative `cwd`).
std::optional<std::string> abs(std::string_view p, std::string_view cwd);
// Last element, trailing separators ignored; "" -> ".".
std::string base(std::string_view p);
// Everything but the last element, cleaned; "" -> ".".
std::string dir(std::string_view p);
// Suffix from the last '.' of the last element, or "".
std::string ext(std::string_view p);
// Whether the absolute, clean `path` is `parent` or lies below it, compared
// without letter case (Unicode simple lower case).
bool isWithin(std::string_view path, std::string_view parent);
}  // namespace windows

namespace posix {
inline constexpr char separator = '/';
bool isAbs(std::string_view p);
std::string clean(std::string_view p);
std::string join(std::string_view a, std::string_view b);
std::optional<std::string> abs(std::string_view p, std::string_view cwd);
std::string base(std::string_view p);
std::string dir(std::string_view p);
std::string ext(std::string_view p);
// Exact comparison: file systems here tell letter case apart.
bool isWithin(std::string_view path, std::string_view parent);
}  // namespace posix

#ifdef _WIN32
namespace host = windows;
#else
namespace host = posix;
#endif

}  // namespace tarnwick::paths
