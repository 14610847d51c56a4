/*
 * Confines file access to one root folder and builds titles and a table of contents for its
 * Markdown files. NewRoot records the folder's absolute path and its link-resolved form. Resolve
 * checks each relative request by string comparison and again after following links, before
 * returning an absolute path. scanDir and GetMarkdownFiles list folders through listDir and keep
 * `.md` regular files whose links stay inside the root; scanDir also drops hidden entries and
 * builds a TOCEntry tree titled by ExtractTitle or FormatTitle. TitleScan holds the title rules,
 * fed either from a whole text or from a file read in chunks.
 */
#include "browse/root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/fs.h"
#include "platform/paths.h"
#include "znx/text.h"

namespace tarnwick::browse {
namespace stdfs = std::filesystem;
namespace ph = paths::posix;

namespace {

// A line longer than this ends the search for a title with a failure.
constexpr size_t kMaxTitleLine = 65536;

std::string replaceAll(std::string_view s, char from, char to) {
  std::string out(s);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The white space of the title patterns: ASCII, without the vertical tab.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The title rules, fed one line at a time.
class TitleScan {
 public:
  // The title once it is decided.
  std::optional<std::string> line(std::string_view raw) {
    // Lines are counted from 1, front-matter lines included.
    ++number_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view l = znx::trimSpace(raw);
    // Front matter is recognised only when the very first line, trimmed, is "---".
    if (number_ == 1 && l == "---") {
      inBlock_ = true;
      return std::nullopt;
    }
    if (inBlock_) {
      if (l == "---") {
        inBlock_ = false;
      } else if (l.starts_with("title:")) {
        std::string_view rest = l.substr(6);
        while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
        if (!rest.empty()) blockTitle_ = std::string(znx::trimChars(znx::trimSpace(rest), "\"'"));
      }
      return std::nullopt;
    }
    // A "# " heading decides at once, even over a front-matter title; "## x" never does, because
    // its second character is '#'.
    if (l.size() > 1 && l[0] == '#' && isAsciiSpace(l[1])) {
      std::string_view rest = l.substr(1);
      while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
      if (!rest.empty()) return truncateTitle(rest);
    }
    if (number_ > 30 && !blockTitle_.empty()) return truncateTitle(blockTitle_);
    return std::nullopt;
  }

  // With no front-matter title, the file name without its extension and with dashes as spaces is
  // used: "my-notes.md" becomes "my notes".
  std::string end(std::string_view name) const {
    if (!blockTitle_.empty()) return truncateTitle(blockTitle_);
    std::string_view stem = name.substr(0, name.size() - ph::ext(name).size());
    return truncateTitle(replaceAll(stem, '-', ' '));
  }

 private:
  int64_t number_ = 0;
  bool inBlock_ = false;
  std::string blockTitle_;
};

// Returned when a single line exceeds kMaxTitleLine.
Error tooLong() { return Error{"bufio.Scanner: token too long"}; }

std::string causeText(const std::string& op, const std::string& path, const std::error_code& ec) {
  return op + " " + path + ": " + ec.message();
}

// Any name starting with '.' counts as hidden.
bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

}  // namespace

Json TOCEntry::toJson() const {
  Json j = Json::object();
  j["path"] = path;
  j["title"] = title;
  // Folders carry an array of children and files carry null.
  if (isDir) {
    j["children"] = browse::toJson(children);
  } else {
    j["children"] = nullptr;
  }
  j["isDir"] = isDir;
  return j;
}

std::string TOCEntry::toString() const { return (isDir ? "📁 " : "") + title + " (" + path + ")"; }

Json toJson(const std::vector<TOCEntry>& entries) {
  Json a = Json::array();
  for (const auto& e : entries) a.push_back(e.toJson());
  return a;
}

// The NUL test comes before stat, because `c_str` would end the name at the NUL. The folder must
// exist and be a directory. `dir_` keeps the unresolved absolute form for joining and relative
// paths, while `realDir_` keeps the link-resolved form for containment checks.
Result<Root> NewRoot(std::string_view path) {
  auto abs = fs::makeAbsolute(path);
  if (!abs) return fail("failed to resolve root path " + std::string(path) + ": cannot make the path absolute");
  struct stat st;
  if (path.find('\0') != std::string_view::npos || ::stat(abs->c_str(), &st) != 0)
    return fail("root directory does not exist: " + *abs);
  if (!S_ISDIR(st.st_mode)) return fail("root path is not a directory: " + *abs);
  auto real = fs::realPath(*abs);
  if (!real) return fail("root directory does not exist: " + *abs);
  Root r;
  r.dir_ = *abs;
  r.realDir_ = *real;
  return r;
}

// Follows links; a path that cannot be resolved counts as outside.
bool Root::contains(const std::string& abs) const {
  auto real = fs::realPath(abs);
  return real && ph::isWithin(*real, realDir_);
}

Result<std::string> Root::Resolve(std::string_view rel) const {
  const std::string r(rel);
  // Rejects POSIX and Windows absolute forms as well as drive-volume prefixes.
  if (ph::isAbs(rel) || paths::windows::isAbs(rel) || !paths::windows::volumeName(rel).empty())
    return fail("absolute paths not allowed: " + r);
  // A NUL would cut the name short at the system call: the file opened would
  // not be the file checked.
  if (rel.find('\0') != std::string_view::npos) return fail("failed to resolve path: invalid argument");
  const std::string joined = ph::join(dir_, rel);
  // A lexical check: "../x" yields a relative path starting with "..", which is rejected before
  // any link is followed.
  auto within = RelativePath(dir_, joined);
  if (!within) return fail("path escape detected: " + r + " is outside " + dir_);
  if (within->starts_with("..")) return fail("security violation: " + r + " escapes root " + dir_);
  // Exact comparison after following the links: this file system tells letter
  // case apart, and a link may lead anywhere.
  auto real = fs::realPath(joined);
  if (!real) return fail("failed to resolve path: " + fs::errnoText(errno));
  // The second check catches links inside the root that point outside it.
  if (!ph::isWithin(*real, realDir_)) return fail("security violation: " + r + " is outside root " + dir_);
  // Returns the joined path under `dir_`, not the resolved one.
  return joined;
}

std::optional<EntryInfo> examine(const std::string& abs) {
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0) return std::nullopt;
  // stat follows links; the modification time is in whole seconds.
  return EntryInfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtime)};
}

namespace {

// Opens a plain file for reading, or says why not. O_NONBLOCK keeps the open
// itself from waiting on a pipe; it is cleared again for the plain file.
Result<int> openRegular(const std::string& abs) {
  // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of child processes.
  int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("open " + abs + ": " + fs::errnoText(errno));
  struct stat st;
  // The type is taken from the opened descriptor itself, so it describes exactly what was opened.
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail("stat " + abs + ": " + fs::errnoText(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file: " + abs);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// Reads the whole file in 64 KiB chunks and retries reads interrupted by EINTR. The Closer closes
// the descriptor on every return path.
Result<std::string> readRegularFile(const std::string& abs) {
  auto fd = openRegular(abs);
  if (!fd) return std::unexpected(fd.error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read " + abs + ": " + fs::errnoText(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

namespace {

// One entry of a folder. A symbolic link counts by its own type (never as a
// folder), as a walk that does not follow links sees it; `regular` follows it,
// so a link to a plain file counts as one and a link to a pipe does not.
struct DirItem {
  std::string name;
  bool isDir;
  bool link;
  bool regular;
};

// The folder's entries in name order; the failure is the listing's cause.
Result<std::vector<DirItem>> listDir(const std::string& dir) {
  // Errors from the per-entry type checks are ignored and leave those flags false. An error while
  // advancing fails the whole listing after the loop.
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return fail(causeText("open", dir, ec));
  std::vector<DirItem> items;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    std::error_code tec;
    const bool link = it->is_symlink(tec);
    const bool dir = !link && it->is_directory(tec);
    const bool regular = it->is_regular_file(tec);
    items.push_back({it->path().filename().string(), dir, link, regular});
  }
  if (ec) return fail(causeText("readdirent", dir, ec));
  // Names are sorted by byte order.
  std::sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) { return a.name < b.name; });
  return items;
}

}  // namespace

// Folders come first, then files, each in name order. Folders with no Markdown below them are
// skipped, and any failing subfolder fails the whole scan. `index.md` gets no entry, because the
// folder page shows it.
Result<std::vector<TOCEntry>> Root::scanDir(const std::string& absDir) const {
  auto items = listDir(absDir);
  if (!items) return fail("failed to read directory " + absDir + ": " + items.error().message);
  // Same folder, so name order is the byte order of the full paths.
  std::vector<std::string> dirs, files;
  for (const auto& item : *items) {
    if (hidden(item.name)) continue;
    std::string full = ph::join(absDir, item.name);
    if (item.isDir) {
      dirs.push_back(std::move(full));
    } else if (item.regular && item.name.ends_with(".md") && (!item.link || contains(full))) {
      files.push_back(std::move(full));
    }
  }

  std::vector<TOCEntry> out;
  for (const auto& d : dirs) {
    auto sub = scanDir(d);
    if (!sub) return std::unexpected(sub.error());
    if (sub->empty()) continue;
    auto rel = RelativePath(dir_, d);
    if (!rel) continue;
    out.push_back(TOCEntry{*rel, FormatTitle(ph::base(d)), std::move(*sub), true});
  }
  for (const auto& f : files) {
    std::string name = ph::base(f);
    if (name == "index.md") continue;
    auto rel = RelativePath(dir_, f);
    if (!rel) continue;
    auto title = ExtractTitle(f);
    // When ExtractTitle fails, the name without ".md" is formatted: "my-notes.md" becomes "My
    // Notes".
    out.push_back(TOCEntry{*rel, title ? *title : FormatTitle(name.substr(0, name.size() - 3)), {}, false});
  }
  return out;
}

// Collects absolute paths depth first. A hidden root yields nothing. The first listing failure is
// stored in `failure` and stops the walk, keeping the paths found so far.
Root::Files Root::GetMarkdownFiles() const {
  Files out;
  if (hidden(ph::base(dir_))) return out;
  // Depth first, every folder's entries in name order.
  auto walk = [&](auto&& self, const std::string& dir) -> bool {
    auto items = listDir(dir);
    if (!items) {
      out.failure = items.error();
      return false;
    }
    for (const auto& item : *items) {
      std::string full = ph::join(dir, item.name);
      if (item.isDir) {
        // Only folders are checked for a hidden name; files are not.
        if (hidden(item.name)) continue;
        if (!self(self, full)) return false;
      } else if (item.regular && item.name.ends_with(".md") && (!item.link || contains(full))) {
        out.paths.push_back(std::move(full));
      }
    }
    return true;
  };
  walk(walk, dir_);
  return out;
}

// Feeds the text one line at a time, including a last line with no newline; text with no title
// falls back to the name. "# Hello\n" gives "Hello".
Result<std::string> ExtractTitleFromText(std::string_view text, std::string_view name) {
  TitleScan scan;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end - pos > kMaxTitleLine) return std::unexpected(tooLong());
    if (auto t = scan.line(text.substr(pos, end - pos))) return *t;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return scan.end(name);
}

// Reads 16 KiB chunks and keeps only the unfinished line in `buf`, so reading stops at the first
// decided title.
Result<std::string> ExtractTitle(const std::string& absPath) {
  auto opened = openRegular(absPath);
  if (!opened) return std::unexpected(opened.error());
  int fd = *opened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Read only as far as the title: most files decide within the first block.
  TitleScan scan;
  std::string buf;
  size_t start = 0;  // start of the current line in buf
  char chunk[16384];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read " + absPath + ": " + fs::errnoText(errno));
    }
    if (n == 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buf.find('\n', start)) != std::string::npos) {
      if (nl - start > kMaxTitleLine) return std::unexpected(tooLong());
      if (auto t = scan.line(std::string_view(buf).substr(start, nl - start))) return *t;
      start = nl + 1;
    }
    // A partial line already longer than the limit fails without reading further.
    if (buf.size() - start > kMaxTitleLine) return std::unexpected(tooLong());
    buf.erase(0, start);
    start = 0;
  }
  // The last line, if it has no newline, is fed after end of file.
  if (!buf.empty())
    if (auto t = scan.line(buf)) return *t;
  return scan.end(ph::base(absPath));
}

// Cuts at the first "##", so "Intro ## Part" becomes "Intro", then trims. More than 120 code
// points keeps the first 120 and adds "…".
std::string truncateTitle(std::string_view text) {
  size_t cut = text.find("##");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  text = znx::trimSpace(text);
  if (znx::runeCount(text) <= 120) return std::string(text);
  size_t i = 0;
  for (int n = 0; n < 120; ++n) i += znx::decodeRune(text, i).size;
  return std::string(text.substr(0, i)) + "…";
}

// Dashes become spaces, runs of whitespace collapse to one space, and leading and trailing
// whitespace is dropped; the first code point of each word is upper-cased: "my--notes" becomes "My
// Notes".
std::string FormatTitle(std::string_view text) {
  std::string s = replaceAll(text, '-', ' ');
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto r = znx::decodeRune(s, i);
    // Undecodable bytes are kept as word characters, never as separators.
    if (r.cp != znx::kReplacementChar && znx::isSpace(r.cp)) {
      i += r.size;
      continue;
    }
    // A word: its first character upper case, the rest as it is.
    if (!out.empty()) out += ' ';
    size_t start = i;
    while (i < s.size()) {
      auto w = znx::decodeRune(s, i);
      if (w.cp != znx::kReplacementChar && znx::isSpace(w.cp)) break;
      i += w.size;
    }
    std::string_view word = std::string_view(s).substr(start, i - start);
    out += znx::toUpper(word.substr(0, r.size));
    out += word.substr(r.size);
  }
  return out;
}

// The root, whether empty or ".", gets a fixed label; otherwise the last segment is formatted:
// "guides/getting-started/" gives "Getting Started".
std::string dirDisplayTitle(std::string_view relPath) {
  while (!relPath.empty() && relPath.front() == '/') relPath.remove_prefix(1);
  while (!relPath.empty() && relPath.back() == '/') relPath.remove_suffix(1);
  if (relPath.empty() || relPath == ".") return "Übersicht";
  size_t slash = relPath.rfind('/');
  return FormatTitle(slash == std::string_view::npos ? relPath : relPath.substr(slash + 1));
}

// Works on strings only after cleaning, and both paths must be absolute or both relative. "/r/a/b"
// against "/r/a/c/d" gives "../c/d", and equal paths give ".".
Result<std::string> RelativePath(std::string_view base, std::string_view target) {
  std::string b = ph::clean(base), t = ph::clean(target);
  if (ph::isAbs(b) != ph::isAbs(t))
    return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
  if (b == t) return std::string(".");
  auto parts = [](const std::string& p) {
    std::vector<std::string_view> out;
    std::string_view s(p);
    size_t i = 0;
    while (i <= s.size()) {
      size_t j = s.find('/', i);
      if (j == std::string_view::npos) j = s.size();
      if (j > i && s.substr(i, j - i) != ".") out.push_back(s.substr(i, j - i));
      i = j + 1;
    }
    return out;
  };
  auto bp = parts(b), tp = parts(t);
  size_t common = 0;
  while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
  // A relative base that must climb above its own start has no answer.
  for (size_t i = common; i < bp.size(); ++i)
    if (bp[i] == "..")
      return fail("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
  std::string out;
  for (size_t i = common; i < bp.size(); ++i) out += out.empty() ? ".." : "/..";
  for (size_t i = common; i < tp.size(); ++i) {
    if (!out.empty()) out += '/';
    out += tp[i];
  }
  return out.empty() ? std::string(".") : out;
}

bool fileExists(const std::string& dir, std::string_view name) {
  // Follows links; only a regular file counts.
  auto info = examine(ph::join(dir, name));
  return info && info->isRegular;
}

std::string toSlash(std::string_view path) { return replaceAll(path, '\\', '/'); }

// The closing "---" is the next occurrence anywhere after the first three characters, not
// necessarily at a line start. "---\ntitle: x\n---\nBody" gives "Body". Text with no closing
// marker is returned whole.
std::string_view stripFrontmatter(std::string_view text) {
  if (!text.starts_with("---")) return text;
  size_t close = text.find("---", 3);
  if (close == std::string_view::npos) return text;
  text.remove_prefix(close + 3);
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  return text;
}

// Quotes are escaped too, so the result can go inside quoted attribute values.
std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each index runs exactly once, so `each` must tolerate concurrent calls. The calling thread works
// as well, and the function returns only after all workers have joined.
void forEachParallel(size_t count, const std::function<void(size_t)>& each) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) each(i);
  };
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // Small jobs are not worth a thread.
  workers = static_cast<unsigned>(std::min<size_t>(workers, std::max<size_t>(count / 8, 1)));
  std::vector<std::thread> pool;
  for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

std::string rfc3339Local(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  long off = tm.tm_gmtoff;
  // The offset comes from `tm_gmtoff`: zero gives "Z", and 3600 gives "+01:00"; leftover seconds
  // of the offset are dropped.
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

}  // namespace tarnwick::browse
