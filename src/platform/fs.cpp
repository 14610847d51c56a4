/*
 * Provides POSIX file helpers that report failures as "op path: reason" errors. readFile reads
 * until end of file. writeFile follows symbolic links to the file actually written and replaces it
 * through a temporary file and a rename in the same folder, keeping its mode. It falls back to an
 * in-place write for devices, pipes and folders it cannot create files in. The rest create
 * folders, query paths and resolve absolute or real paths, with the Fd guard closing descriptors
 * on every return.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace tarnwick::fs {
namespace {

std::unexpected<Error> failErrno(std::string_view op, const std::string& path, int err) {
  return fail(std::string(op) + " " + path + ": " + errnoText(err));
}

// Owns a descriptor and closes it on scope exit. `release` hands the descriptor out so the caller
// can check the result of its own close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Loops until every byte is written, retrying after EINTR. On any other error it returns false
// with errno still set for the caller's message.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a write to `path` really changes: symbolic links followed, as far
// as they lead to something that exists.
std::string writeTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) break;
    std::string link(buf.data(), static_cast<size_t>(n));
    target = paths::host::isAbs(link) ? paths::host::clean(link)
                                      : paths::host::join(paths::host::dir(target), link);
  }
  return target;
}

// Truncates and writes the file directly, so readers can see partial content. A newly created file
// gets mode 0644.
Status writeInPlace(const std::string& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return failErrno("open", path, errno);
  if (!writeAll(fd.get(), content)) return failErrno("write", path, errno);
  if (::close(fd.release()) != 0) return failErrno("close", path, errno);
  return {};
}

}  // namespace

std::string errnoText(int err) { return std::strerror(err); }

// Directories fail with EISDIR. The size reservation applies only to regular files, and reading
// runs until end of file, so pipes and files that report size 0 are still read whole.
Result<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failErrno("open", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failErrno("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return failErrno("read", path, EISDIR);
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status writeFile(const std::string& path, std::string_view content) {
  const std::string target = writeTarget(path);
  struct stat st;
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failErrno("open", path, EISDIR);
    // A device or pipe cannot be replaced by a rename, so it is written directly.
    if (!S_ISREG(st.st_mode)) return writeInPlace(target, content);  // a device or a pipe
    mode = st.st_mode & 07777;
  }
  // The temporary file sits in the target's own folder, so the rename stays on one file system. An
  // existing regular file's permission bits are carried over; otherwise the mode is 0644.
  std::string tmp = paths::host::dir(target) + "/." + paths::host::base(target) + ".tmp-XXXXXX";
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) {
    // A folder where no new file can be created still allows the existing file to be overwritten
    // in place.
    if (errno == EACCES || errno == EROFS || errno == EPERM) return writeInPlace(target, content);
    return failErrno("open", path, errno);
  }
  auto abandon = [&](std::string_view op) {
    // errno is saved before unlink can change it, so the message shows the original failure.
    int err = errno;
    ::unlink(tmp.c_str());
    return failErrno(op, path, err);
  };
  if (::fchmod(fd.get(), mode) != 0) return abandon("chmod");
  if (!writeAll(fd.get(), content)) return abandon("write");
  // The data is flushed before the rename, so the old file is replaced only by complete content.
  if (::fsync(fd.get()) != 0) return abandon("sync");
  if (::close(fd.release()) != 0) return abandon("close");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return abandon("rename");
  return {};
}

Status makeDirs(const std::string& path) {
  std::string clean = paths::host::clean(path);
  // Creates each prefix at a '/' boundary and then the whole path; "a/b" runs mkdir("a") and
  // mkdir("a/b"). Index 1 skips a leading "/". The final isDir check reports a prefix that exists
  // as a plain file.
  for (size_t i = 1; i <= clean.size(); ++i) {
    if (i != clean.size() && clean[i] != '/') continue;
    std::string part = clean.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return failErrno("mkdir", part, errno);
  }
  if (!isDir(clean)) return failErrno("mkdir", clean, ENOTDIR);
  return {};
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> currentDir() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) return std::nullopt;
  return std::string(buf.data());
}

std::optional<std::string> makeAbsolute(std::string_view path) {
  if (paths::host::isAbs(path)) return paths::host::clean(path);
  auto cwd = currentDir();
  if (!cwd) return std::nullopt;
  return paths::host::abs(path, *cwd);
}

// A set $XDG_CONFIG_HOME must be absolute. Otherwise the result is $HOME/.config.
Result<std::string> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    if (!paths::host::isAbs(xdg)) return fail("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return paths::host::join(home, ".config");
}

}  // namespace tarnwick::fs

namespace tarnwick::fs {
// Only ENOENT counts as missing. Other stat failures, such as EACCES, return false, so `missing`
// and `exists` can both be false.
bool missing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}
}  // namespace tarnwick::fs

namespace tarnwick::fs {
// For "/x/y/new/f" where only "/x/y" exists, the result is realpath("/x/y") joined with "new/f".
// Errors other than ENOENT and ENOTDIR give nullopt. Reaching the root without resolving anything
// returns the absolute path unresolved.
std::optional<std::string> realPath(std::string_view path) {
  auto abs = makeAbsolute(path);
  if (!abs) return std::nullopt;
  // Resolve the longest existing prefix, then append the rest unchanged: the
  // part that does not exist yet cannot be a link.
  std::string head = *abs, tail;
  for (;;) {
    if (char* r = ::realpath(head.c_str(), nullptr)) {
      std::string out(r);
      std::free(r);
      return tail.empty() ? out : paths::host::join(out, tail);
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    if (head == "/" || head.empty()) return *abs;
    std::string base = paths::host::base(head);
    tail = tail.empty() ? base : base + "/" + tail;
    head = paths::host::dir(head);
  }
}
}  // namespace tarnwick::fs
