/*
 * Implements the two guards declared in the header. DiskWatch stamps each file with size,
 * modification time, inode and an FNV-1a hash of its bytes; check compares those stamps against
 * the disk and reads the file only when the cheap fields differ. RecoveryJournal makes its
 * per-process sub-folder lazily inside write and list, both under mu_, and guards it with an flock
 * on a lock file. list also takes over folders whose lock no running process holds and keeps those
 * locks in claimed_ until drop empties the folder or close releases them.
 */
#include "app/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnwick::app {
namespace ph = paths::host;

// Each byte is xored in and the result multiplied, wrapping modulo 2^64 through unsigned
// arithmetic; the empty string yields the starting value unchanged.
std::uint64_t contentHash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The trailing return covers a value outside the four enumerators, which the switch alone would
// leave without a result.
std::string_view name(DiskWatch::Change c) {
  switch (c) {
    case DiskWatch::Change::same:
      return "same";
    case DiskWatch::Change::changed:
      return "changed";
    case DiskWatch::Change::missing:
      return "missing";
    case DiskWatch::Change::unknown:
      return "unknown";
  }
  return "unknown";
}

namespace {

// nullopt for any stat failure (absent, no permission, broken link); stat follows symbolic links,
// so a link is judged by its target.
std::optional<struct stat> statFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Joins seconds and nanoseconds into one count, so a change within the same second still shows;
// e.g. 5 s and 200 ns give 5000000200.
std::int64_t mtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

// ---- DiskWatch ----

void DiskWatch::remember(const std::string& path, std::string_view content, bool keepKnown) {
  // The stat is taken before the lock; the stamp then pairs it with the given content, which the
  // caller must have just read or written.
  auto st = statFile(path);
  std::lock_guard lock(mu_);
  if (keepKnown && stamps_.contains(path)) return;
  // A path that is gone or is not a regular file loses its stamp, so a later check reports unknown
  // instead of comparing against stale data.
  if (!st || !S_ISREG(st->st_mode)) {
    stamps_.erase(path);
    return;
  }
  stamps_[path] = FileStamp{static_cast<std::uint64_t>(st->st_size), mtimeNs(*st), contentHash(content),
                            static_cast<std::uint64_t>(st->st_ino)};
}

void DiskWatch::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  stamps_.erase(path);
}

// The stamp is copied out under the lock, and the file system work runs without it; only the final
// update locks again.
DiskWatch::Change DiskWatch::check(const std::string& path) {
  FileStamp known;
  {
    std::lock_guard lock(mu_);
    auto it = stamps_.find(path);
    if (it == stamps_.end()) return Change::unknown;
    known = it->second;
  }
  auto st = statFile(path);
  // Any stat failure counts as missing, permission errors included; a folder at the path is
  // missing too, while other non-regular files go on to the comparison.
  if (!st || S_ISDIR(st->st_mode)) return Change::missing;
  // All three cheap fields equal means no read at all; the hash is compared only when one of them
  // differs, e.g. the same size but a newer time.
  if (static_cast<std::uint64_t>(st->st_size) == known.size && mtimeNs(*st) == known.mtimeNs &&
      static_cast<std::uint64_t>(st->st_ino) == known.inode)
    return Change::same;
  auto bytes = fs::readFile(path);
  // A read that fails after a successful stat (the file removed in between, or unreadable) is
  // reported as missing.
  if (!bytes) return Change::missing;
  if (contentHash(*bytes) != known.hash) return Change::changed;
  // Touched but not changed: remember the new time, so the file is not read
  // again at every check.
  std::lock_guard lock(mu_);
  // Looked up again because forget may have run while the lock was released; in that case nothing
  // is stored.
  if (auto it = stamps_.find(path); it != stamps_.end()) {
    // The hash stays as it is, since it matched; only the cheap fields move forward.
    it->second.size = bytes->size();
    it->second.mtimeNs = mtimeNs(*st);
    it->second.inode = static_cast<std::uint64_t>(st->st_ino);
  }
  return Change::same;
}

// ---- RecoveryJournal ----

namespace {

// The lock file sits inside each instance folder. It has no .json suffix, and list and drop pass
// over it when looking at entries.
constexpr std::string_view lockName = "lock";
constexpr std::string_view entrySuffix = ".json";

// Takes the error number as an argument, so callers can save errno before a later call overwrites
// it.
std::unexpected<Error> failErrno(std::string_view op, const std::string& path, int err) {
  return fail(std::string(op) + " " + path + ": " + fs::errnoText(err));
}

// Tab ids come from the page: only plain names become file names.
bool plainName(std::string_view s) {
  // Accepts 1 to 64 ASCII letters, digits, '-' or '_'. This rules out '/', '.' and '..', so an id
  // cannot reach outside its folder.
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Parents are made with default modes, then the folder itself at 0700. An existing path is
// accepted only if lstat shows a real folder (a symbolic link is refused) owned by the effective
// user.
Status makePrivateDir(const std::string& path) {
  std::string parent = ph::dir(path);
  if (!fs::isDir(parent))
    if (auto st = fs::makeDirs(parent); !st) return st;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failErrno("mkdir", path, errno);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return failErrno("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) return failErrno("mkdir", path, ENOTDIR);
  if (st.st_uid != ::geteuid()) return fail("the recovery folder " + path + " belongs to another user");
  // Group and other bits are stripped only when present; an owner-only folder is left untouched.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return failErrno("chmod", path, errno);
  return {};
}

// Names come in readdir order, without . and ..; a folder that cannot be opened gives an empty
// list, the same as an empty folder.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

// Opens `path` and takes its lock without waiting; -1 when another program holds it.
int tryLock(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CREAT makes the file when
  // absent. LOCK_NB makes a held lock fail at once instead of waiting; the lock lasts while fd
  // stays open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Unlinks entries one level deep, then rmdir; if anything could not be unlinked, rmdir fails
// without a report.
void removeTree(const std::string& path) {
  for (const auto& n : listDir(path)) ::unlink((path + "/" + n).c_str());
  ::rmdir(path.c_str());
}

std::int64_t nowMs() {
  using namespace std::chrono;
  // Wall-clock milliseconds since the Unix epoch, the time stored in each entry.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A damaged or foreign file goes beside the folder, so that nothing is lost
// and it is not offered again.
void putAside(const std::string& recoveryDir, const std::string& folder, const std::string& file) {
  // The aside folder is a sibling of the recovery folder and is made owner-only like it; if that
  // fails the file stays put, and the next list tries again.
  std::string aside = ph::dir(recoveryDir) + "/recovery-damaged";
  if (!makePrivateDir(aside)) return;
  // The target joins folder and file, e.g. 4242-1a2b3c4d-tab1.json, so files from different
  // folders get different names.
  std::string target = aside + "/" + folder + "-" + file;
  if (::rename((recoveryDir + "/" + folder + "/" + file).c_str(), target.c_str()) != 0)
    log::warning("Damaged recovery file not moved aside", {{"file", file}, {"error", fs::errnoText(errno)}});
  else
    log::warning("Damaged recovery file moved aside", {{"file", target}});
}

}  // namespace

RecoveryJournal::RecoveryJournal(std::string dir) : dir_(std::move(dir)) {}

// Ending through close means a normal exit removes this program's folder, leaving only folders of
// programs that died for list to offer.
RecoveryJournal::~RecoveryJournal() { close(); }

// XDG_STATE_HOME is used only when set, non-empty and absolute; a relative value falls back to
// HOME, as the XDG base-directory convention requires.
Result<std::string> RecoveryJournal::defaultDir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg && ph::isAbs(xdg)) return ph::join(xdg, "tarnwick/recovery");
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("neither $XDG_STATE_HOME nor $HOME are defined");
  return ph::join(home, ".local/state/tarnwick/recovery");
}

std::string RecoveryJournal::instance() {
  // Copied under the lock, since open may set instance_ from another thread.
  std::lock_guard lock(mu_);
  return instance_;
}

Status RecoveryJournal::open() {
  // lockFd_ >= 0 means the folder is already held, so repeat calls return at once; after close, a
  // new folder is made.
  if (lockFd_ >= 0) return {};
  if (auto st = makePrivateDir(dir_); !st) return st;
  // The process id makes the name readable; the random part keeps a reused
  // id from meeting a folder an earlier program left.
  std::random_device rd;
  // Up to eight tries with fresh random suffixes; only EEXIST moves on to the next try, and any
  // other mkdir error ends the call.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[9];
    // rd() yields an unsigned int printed as eight hex digits, e.g. 0x1a2b3c4d gives 1a2b3c4d; the
    // buffer of 9 holds those and the terminator.
    std::snprintf(suffix, sizeof suffix, "%08x", rd());
    // E.g. process 4242 gives 4242-1a2b3c4d, a name plainName accepts, so list treats it as a
    // candidate folder.
    std::string name = std::to_string(::getpid()) + "-" + suffix;
    std::string folder = dir_ + "/" + name;
    if (::mkdir(folder.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return failErrno("mkdir", folder, errno);
    }
    // The folder was made just now, so a failure here means the lock file could not be opened or
    // locked; the empty folder is removed again.
    int fd = tryLock(folder + "/" + std::string(lockName));
    if (fd < 0) {
      // errno is saved before rmdir can overwrite it.
      int err = errno;
      ::rmdir(folder.c_str());
      return failErrno("lock", folder, err);
    }
    // Set only after both mkdir and the lock succeed, so lockFd_ >= 0 implies instance_ names a
    // folder this process holds.
    lockFd_ = fd;
    instance_ = name;
    return {};
  }
  return fail("no free name for a recovery folder in " + dir_);
}

// Relies on instance_ having been set by open.
std::string RecoveryJournal::entryPath(std::string_view tab) const {
  return dir_ + "/" + instance_ + "/" + std::string(tab) + std::string(entrySuffix);
}

Status RecoveryJournal::write(std::string_view tab, std::string_view path, std::string_view title,
                              std::string_view content) {
  // Checked before the lock and before open, so a bad id makes no folder.
  if (!plainName(tab)) return fail("not a tab id: " + std::string(tab));
  Json entry{{"version", 1},
             {"tab", std::string(tab)},
             {"path", std::string(path)},
             {"title", std::string(title)},
             {"time", nowMs()},
             {"content", std::string(content)}};
  // Invalid UTF-8 in a text is kept as replacement characters rather than lost.
  std::string bytes = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
  // open runs under mu_ as its contract requires, so the first write is what makes the instance
  // folder.
  std::lock_guard lock(mu_);
  if (auto st = open(); !st) return st;
  std::string target = entryPath(tab);
  // The temporary name starts with '.', which list never reads as an entry; mkstemp replaces the
  // XXXXXX in place, hence tmp.data().
  std::string tmp = dir_ + "/" + instance_ + "/." + std::string(tab) + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failErrno("open", tmp, errno);
  // Saves errno before close and unlink, removes the unfinished temporary, and reports against the
  // target path.
  auto abandon = [&](std::string_view op) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return failErrno(op, target, err);
  };
  // Pins the mode to 0600 whatever the umask, before any content is written.
  if (::fchmod(fd, 0600) != 0) return abandon("chmod");
  std::string_view rest = bytes;
  // write may store fewer bytes than asked; the loop moves past what was written and retries on
  // EINTR until all bytes are out.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write");
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // No fsync: the journal guards against the program dying, and a sync per
  // second and tab would make a slow disk the typist's problem.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failErrno("close", target, err);
  }
  // rename replaces any earlier entry of the tab in one step, so a crash leaves either the old or
  // the new entry, never a partial one.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failErrno("rename", target, err);
  }
  return {};
}

Status RecoveryJournal::discard(std::string_view tab) {
  if (!plainName(tab)) return fail("not a tab id: " + std::string(tab));
  std::lock_guard lock(mu_);
  // Before any write there is no folder and so no entry; discard does not create one.
  if (lockFd_ < 0) return {};
  std::string target = entryPath(tab);
  // An entry that is already gone counts as success.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return failErrno("remove", target, errno);
  return {};
}

Result<Json> RecoveryJournal::list() {
  std::lock_guard lock(mu_);
  // Opening first sets instance_, so the program's own folder is recognised below, and makes the
  // folder on a first call.
  if (auto st = open(); !st) return std::unexpected(st.error());
  Json out = Json::array();
  for (const auto& folder : listDir(dir_)) {
    const std::string path = dir_ + "/" + folder;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // lstat means a symbolic link is never entered; names plainName rejects are left untouched.
    if (!S_ISDIR(st.st_mode) || !plainName(folder)) continue;  // not ours to judge
    const bool own = folder == instance_;
    // Folders already claimed are not locked again; their descriptors stay in claimed_, so a
    // second list still returns their entries.
    if (!own && !claimed_.contains(folder)) {
      int fd = tryLock(path + "/" + std::string(lockName));
      // A failed open of the lock file also lands here; such folders are skipped this time.
      if (fd < 0) continue;  // a running program's folder
      // Holding this lock keeps another starting program from offering the same entries.
      claimed_[folder] = fd;
    }
    for (const auto& file : listDir(path)) {
      // The lock file and dot files are never entries; dot files are deleted only in taken-over
      // folders, and the own folder's are left.
      if (file == lockName || file.starts_with(".")) {
        // Temporary files of a write that was cut off are of no use.
        if (!own && file.starts_with(".")) ::unlink((path + "/" + file).c_str());
        continue;
      }
      auto bytes = fs::readFile(path + "/" + file);
      // Parsing without exceptions turns bad JSON into a discarded value, which is not an object;
      // an unreadable file becomes null. Both fail the check below.
      Json entry = bytes ? Json::parse(*bytes, nullptr, false) : Json();
      // An entry must end in .json and carry version 1, string content, path and title, and an
      // integer time. A missing version reads as 0 and a missing field as null, so either is put
      // aside.
      const bool good = file.ends_with(entrySuffix) && entry.is_object() && entry.value("version", 0) == 1 &&
                        entry.contains("content") && entry["content"].is_string() &&
                        entry.value("path", Json()).is_string() && entry.value("title", Json()).is_string() &&
                        entry.value("time", Json()).is_number_integer();
      if (!good) {
        putAside(dir_, folder, file);
        continue;
      }
      // The id is folder/tab, e.g. 4242-1a2b3c4d/tab1 for tab1.json, the form drop splits again.
      out.push_back(Json{{"id", folder + "/" + file.substr(0, file.size() - entrySuffix.size())},
                         {"path", entry["path"]},
                         {"title", entry["title"]},
                         {"time", entry["time"]},
                         {"content", entry["content"]},
                         {"own", own}});
    }
  }
  return out;
}

Status RecoveryJournal::drop(std::string_view id) {
  // The first slash splits folder from tab; a tab part holding another slash then fails plainName.
  auto slash = id.find('/');
  if (slash == std::string_view::npos) return fail("not a recovery entry: " + std::string(id));
  std::string folder(id.substr(0, slash));
  std::string_view tab = id.substr(slash + 1);
  if (!plainName(folder) || !plainName(tab)) return fail("not a recovery entry: " + std::string(id));
  std::lock_guard lock(mu_);
  // The own folder counts only while open: after close, instance_ keeps its old name but lockFd_
  // is -1.
  const bool own = folder == instance_ && lockFd_ >= 0;
  auto claim = claimed_.find(folder);
  // Entries of folders this program has not claimed (another running program's, or ones no list
  // has reached) are refused.
  if (!own && claim == claimed_.end()) return fail("recovery entry not held by this program: " + std::string(id));
  std::string path = dir_ + "/" + folder;
  std::string file = path + "/" + std::string(tab) + std::string(entrySuffix);
  // An entry already removed is no error, so dropping twice succeeds.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return failErrno("remove", file, errno);
  // The own folder stays even when empty, since later writes keep using it.
  if (own) return {};
  // A taken-over folder goes once its last entry has.
  for (const auto& f : listDir(path))
    if (f != lockName) return {};
  ::unlink((path + "/" + std::string(lockName)).c_str());
  ::rmdir(path.c_str());
  ::close(claim->second);
  // The folder goes only when nothing but the lock file is left, a leftover dot file included;
  // otherwise it stays claimed. The descriptor is closed after the folder is removed, so the flock
  // ends last, and the entry is erased so claimed_ holds no closed descriptor.
  claimed_.erase(claim);
  return {};
}

void RecoveryJournal::close() {
  std::lock_guard lock(mu_);
  if (lockFd_ >= 0) {
    // removeTree deletes the entries and the lock file while the lock is still held.
    removeTree(dir_ + "/" + instance_);
    ::close(lockFd_);
    lockFd_ = -1;
  }
  // Folders taken over and not yet decided stay for the next start.
  for (auto& [folder, fd] : claimed_) ::close(fd);
  // Closing the descriptors ends their flocks, so whichever program lists next can claim those
  // folders.
  claimed_.clear();
}

}  // namespace tarnwick::app
