#pragma once
// The browse root: one folder of Markdown shown as a read-only site. Every
// browse call builds a fresh Root from the folder the page names, reaches the
// disk only through Resolve, and drops it again; nothing is cached.
//
// Paths that cross to the page are relative to the root and use '/'.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::browse {

struct TOCEntry {
  std::string path;  // relative to the root, '/'-separated
  std::string title;
  std::vector<TOCEntry> children;  // folders only (JSON null for files)
  bool isDir = false;

  // {"path", "title", "children", "isDir"}
  Json toJson() const;
  // "📁 Title (path)" for folders, "Title (path)" for files.
  std::string toString() const;
};
Json toJson(const std::vector<TOCEntry>& entries);

// What examining an entry found.
struct EntryInfo {
  bool isDir = false;
  bool isRegular = false;  // a plain file: neither folder, pipe, socket nor device
  int64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
};

class Root {
 public:
  // The absolute, cleaned folder as the caller named it.
  const std::string& dir() const { return dir_; }

  // The containment gate. `rel` joined to the root and cleaned must stay
  // below it, compared exactly, after every symbolic link on the way is
  // resolved: a link inside the root that points outside it is refused.
  // Returns the absolute path (the root's spelling plus the cleaned rest).
  Result<std::string> Resolve(std::string_view rel) const;

  // One folder as tree entries: hidden entries skipped, only plain ".md" files,
  // folders first, each group in byte order of the path, empty folders and
  // "index.md" left out. One unreadable folder fails the whole scan.
  Result<std::vector<TOCEntry>> scanDir(const std::string& absDir) const;

  // Absolute paths of every plain ".md" file below the root, depth first in name
  // order, hidden folders skipped. The walk stops at its first failure,
  // which is returned beside what was found so far.
  struct Files {
    std::vector<std::string> paths;
    std::optional<Error> failure;
  };
  Files GetMarkdownFiles() const;

  // Whether an entry found inside the root (a symbolic link, perhaps) really
  // lies inside it.
  bool contains(const std::string& abs) const;

 private:
  friend Result<Root> NewRoot(std::string_view path);
  std::string dir_;
  std::string realDir_;  // dir_ with every symbolic link resolved
};

// Makes the path absolute; it must exist and be a folder.
Result<Root> NewRoot(std::string_view path);

// `abs` examined (following links); nullopt when it cannot be.
std::optional<EntryInfo> examine(const std::string& abs);

// The whole content of a plain file. Anything else (a folder, a named pipe, a
// socket, a device) is refused before a byte is read: opening or reading a
// pipe would wait for a writer forever.
Result<std::string> readRegularFile(const std::string& abs);

// The display title of a Markdown file: its first level-1 heading, else a
// front-matter `title:`, else the file name. Fails when the file cannot be
// read or holds a line longer than 64 KiB before the title is found.
Result<std::string> ExtractTitle(const std::string& absPath);
// The same from a text already read; `name` is the file's name.
Result<std::string> ExtractTitleFromText(std::string_view text, std::string_view name);

std::string truncateTitle(std::string_view text);
// "release-notes" -> "Release Notes".
std::string FormatTitle(std::string_view text);
// "Übersicht" for the root, else the formatted last segment.
std::string dirDisplayTitle(std::string_view relPath);

// `target` relative to `base` (both absolute or both relative), '/'-separated.
Result<std::string> RelativePath(std::string_view base, std::string_view target);
bool fileExists(const std::string& dir, std::string_view name);

// `path` with every '\' replaced by '/', the separator the page uses.
std::string toSlash(std::string_view path);

// The text without a front matter opened by "---" at its very start.
std::string_view stripFrontmatter(std::string_view text);
std::string escapeHTML(std::string_view text);

// Calls `each(i)` for every i below `count`, spread over the cores; returns
// when all calls are done. Each index is handed out once.
void forEachParallel(size_t count, const std::function<void(size_t)>& each);

// Local time as "2006-01-02T15:04:05+01:00" ("Z" for a zero offset).
std::string rfc3339Local(int64_t unixSeconds);

}  // namespace tarnwick::browse
