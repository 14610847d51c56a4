#include "platform/paths.h"

#include <utf8proc.h>

#include <cstddef>
#include <string>

namespace tarnwick::paths {
namespace {

using SeparatorTest = bool (*)(char);
using VolumeLength = std::size_t (*)(std::string_view);

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }
bool isPosixSeparator(char c) { return c == '/'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::size_t noVolume(std::string_view) { return 0; }

// Appends the elements of `rest` (a path with any volume already removed) to
// `out`, joined by `sep`: repeated separators collapse, "." elements vanish
// and ".." removes the element before it. A ".." with nothing left to remove
// is dropped on a rooted path (nothing is above a root) and kept on a relative
// one. Writes "." when no element survives.
//
// Runs in linear time: every byte is written once and erased at most once, and
// `kept` marks the end of the output that no later ".." may remove (the root,
// or the leading run of ".." elements).
void appendResolved(std::string& out, std::string_view rest, char sep, SeparatorTest isSep) {
  const std::size_t start = out.size();
  const bool rooted = !rest.empty() && isSep(rest.front());
  if (rooted) out += sep;
  const std::size_t firstElement = out.size();
  std::size_t kept = firstElement;

  std::size_t r = 0;
  while (r < rest.size()) {
    if (isSep(rest[r])) {
      ++r;
      continue;
    }
    std::size_t end = r;
    while (end < rest.size() && !isSep(rest[end])) ++end;
    const std::string_view element = rest.substr(r, end - r);
    r = end;

    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > kept) {
        std::size_t w = out.size() - 1;
        while (w > kept && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() > start) out += sep;
        out += "..";
        kept = out.size();
      }
      continue;
    }
    if (out.size() > firstElement) out += sep;
    out += element;
  }
  if (out.size() == start) out += '.';
}

std::string lastElement(std::string_view p, char sep, SeparatorTest isSep,
                        VolumeLength volumeLength) {
  if (p.empty()) return ".";
  while (!p.empty() && isSep(p.back())) p.remove_suffix(1);
  p.remove_prefix(volumeLength(p));
  std::size_t begin = p.size();
  while (begin > 0 && !isSep(p[begin - 1])) --begin;
  p.remove_prefix(begin);
  if (p.empty()) return std::string(1, sep);  // only separators (and a volume)
  return std::string(p);
}

std::string extension(std::string_view p, SeparatorTest isSep) {
  for (std::size_t i = p.size(); i > 0 && !isSep(p[i - 1]); --i) {
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return {};
}

// Byte-exact test of `path` being `parent` or below it. The separator check
// stops "C:\Docs" from admitting "C:\Docs2". An empty parent admits nothing,
// so a blank entry in a list of allowed folders can't open up the whole disk.
bool isWithinExact(std::string_view path, std::string_view parent, char sep) {
  if (parent.empty()) return false;
  if (path == parent) return true;
  if (!path.starts_with(parent)) return false;
  return parent.back() == sep || (path.size() > parent.size() && path[parent.size()] == sep);
}

// ---- Windows ---------------------------------------------------------------

// "\\host\share": two separators, a host and a share, both non-empty. Anything
// short of that ("\\host", "\\host\", "\\\x") is not a volume and is read as a
// path rooted on the current drive.
std::size_t uncLength(std::string_view p) {
  if (p.size() < 5 || !isWindowsSeparator(p[0]) || !isWindowsSeparator(p[1]) ||
      isWindowsSeparator(p[2])) {
    return 0;
  }
  std::size_t i = 2;
  while (i < p.size() && !isWindowsSeparator(p[i])) ++i;
  if (i + 1 >= p.size() || isWindowsSeparator(p[i + 1])) return 0;
  ++i;
  while (i < p.size() && !isWindowsSeparator(p[i])) ++i;
  return i;
}

std::size_t windowsVolumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
  return uncLength(p);
}

// Cleans `rest` below the volume `vol` (which may be empty).
std::string cleanWithVolume(std::string_view vol, std::string_view rest) {
  std::string out;
  out.reserve(vol.size() + rest.size() + 2);
  for (const char c : vol) out += isWindowsSeparator(c) ? '\\' : c;
  // A share is its own root; a drive with nothing after it means the
  // current folder on that drive, hence "C:.".
  if (rest.empty() && vol.size() > 2) return out;
  appendResolved(out, rest, '\\', isWindowsSeparator);
  // "a\..\c:x" must not turn into the drive-relative "c:x": the result may
  // never gain a volume its input did not have.
  if (vol.empty() && out.size() >= 2 && out[1] == ':' && isAsciiLetter(out[0])) {
    out.insert(0, ".\\");
  }
  return out;
}

// Unicode simple lower case, code point by code point. Bytes that are not
// valid UTF-8 are kept as they are, so two different broken names never
// compare equal.
std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t read =
        utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &codePoint);
    if (read <= 0) {
      out += s[i++];
      continue;
    }
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(codePoint), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    i += static_cast<std::size_t>(read);
  }
  return out;
}

}  // namespace

namespace windows {

std::string_view volumeName(std::string_view p) { return p.substr(0, windowsVolumeLength(p)); }

bool isAbs(std::string_view p) {
  const std::size_t vol = windowsVolumeLength(p);
  if (vol > 2) return true;  // a share has no current folder to be relative to
  return vol == 2 && p.size() > 2 && isWindowsSeparator(p[2]);
}

std::string clean(std::string_view p) {
  const std::string_view vol = volumeName(p);
  return cleanWithVolume(vol, p.substr(vol.size()));
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : clean(b);
  if (b.empty()) return clean(a);
  std::string joined(a);
  if (isWindowsSeparator(a.back())) {
    // "\" + "\host\share" must not become the share "\\host\share".
    while (!b.empty() && isWindowsSeparator(b.front())) b.remove_prefix(1);
  } else if (a.size() != 2 || windowsVolumeLength(a) != 2) {
    joined += '\\';  // a bare drive "C:" stays drive-relative: "C:" + "x" is "C:x"
  }
  joined += b;
  return clean(joined);
}

std::optional<std::string> abs(std::string_view p, std::string_view cwd) {
  if (isAbs(p)) return clean(p);
  if (!isAbs(cwd)) return std::nullopt;
  const std::string_view vol = volumeName(p);
  const std::string_view rest = p.substr(vol.size());
  if (vol.empty()) {
    // "\x" is rooted on the drive or share of the current folder.
    if (!rest.empty() && isWindowsSeparator(rest.front())) {
      return cleanWithVolume(volumeName(cwd), rest);
    }
    return join(cwd, p);
  }
  // "D:x": relative to the current folder when that is on drive D. Another
  // drive's current folder is unknown here, so its root stands in for it.
  const std::string_view cwdVol = volumeName(cwd);
  if (cwdVol.size() == 2 && asciiLower(cwdVol[0]) == asciiLower(vol[0])) return join(cwd, rest);
  return cleanWithVolume(vol, "\\" + std::string(rest));
}

std::string base(std::string_view p) {
  return lastElement(p, '\\', isWindowsSeparator, windowsVolumeLength);
}

std::string dir(std::string_view p) {
  const std::string_view vol = volumeName(p);
  const std::string_view rest = p.substr(vol.size());
  std::size_t keep = rest.size();
  while (keep > 0 && !isWindowsSeparator(rest[keep - 1])) --keep;
  return cleanWithVolume(vol, rest.substr(0, keep));
}

std::string ext(std::string_view p) { return extension(p, isWindowsSeparator); }

bool isWithin(std::string_view path, std::string_view parent) {
  return isWithinExact(lowerCase(path), lowerCase(parent), '\\');
}

}  // namespace windows

namespace posix {

bool isAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string clean(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 1);
  appendResolved(out, p, '/', isPosixSeparator);
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : clean(b);
  if (b.empty()) return clean(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return clean(joined);
}

std::optional<std::string> abs(std::string_view p, std::string_view cwd) {
  if (isAbs(p)) return clean(p);
  if (!isAbs(cwd)) return std::nullopt;
  return join(cwd, p);
}

std::string base(std::string_view p) { return lastElement(p, '/', isPosixSeparator, noVolume); }

std::string dir(std::string_view p) {
  std::size_t keep = p.size();
  while (keep > 0 && p[keep - 1] != '/') --keep;
  return clean(p.substr(0, keep));
}

std::string ext(std::string_view p) { return extension(p, isPosixSeparator); }

bool isWithin(std::string_view path, std::string_view parent) {
  return isWithinExact(path, parent, '/');
}

}  // namespace posix

}  // namespace tarnwick::paths
