#pragma once
// Two guards against lost text, both free of any window system:
//
// DiskWatch remembers, per open file, what the program last read or wrote
// (size, modification time, a hash of the bytes), so that a save or a return
// to the window can tell whether another program changed the file meanwhile.
//
// RecoveryJournal keeps the text of every unsaved tab in a private folder,
// one file per tab, so that a crash loses nothing. Each running program owns
// a sub-folder guarded by a lock it holds for its lifetime; a sub-folder
// whose lock nobody holds belongs to a program that died, and its entries are
// offered at the next start.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::app {

// 64-bit FNV-1a: tells versions of a file apart; not a security measure.
std::uint64_t contentHash(std::string_view bytes);

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t hash = 0;
  // A file replaced by a rename is another file, even within one tick of
  // the clock that stamps modification times.
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

class DiskWatch {
 public:
  enum class Change { same, changed, missing, unknown };

  // The file now holds `content` (just read or written by this program).
  // With `keepKnown`, a file already remembered keeps its stamp: reading a
  // file that is open already does not make its tab hold the new text.
  void remember(const std::string& path, std::string_view content, bool keepKnown = false);
  void forget(const std::string& path);
  // Whether the file still holds what was last remembered. A file never
  // remembered is `unknown`; a file that is gone (or is now a folder) is
  // `missing`. Only a different size or time makes it read the file again, and
  // only different bytes count as a change (a touch is no change).
  Change check(const std::string& path);

 private:
  std::mutex mu_;
  std::map<std::string, FileStamp> stamps_;
};

std::string_view name(DiskWatch::Change c);

class RecoveryJournal {
 public:
  // `dir` is the recovery folder; it is made on first use, owner-only.
  explicit RecoveryJournal(std::string dir);
  // A clean end: this program's entries and its folder go.
  ~RecoveryJournal();
  RecoveryJournal(const RecoveryJournal&) = delete;
  RecoveryJournal& operator=(const RecoveryJournal&) = delete;

  // $XDG_STATE_HOME/tarnwick/recovery, else ~/.local/state/tarnwick/recovery.
  static Result<std::string> defaultDir();

  // Stores the text of tab `tab` (replacing its earlier entry) through a
  // temporary file and a rename, readable by the owner alone.
  Status write(std::string_view tab, std::string_view path, std::string_view title,
               std::string_view content);
  // Removes this program's entry of `tab` (saved, closed, back to the saved text).
  Status discard(std::string_view tab);
  // The entries to offer: those of programs that are no longer running (their
  // folders are claimed, so a second program does not offer them too) and this
  // program's own (left when its page was reloaded). Each has id, path, title,
  // time (ms since 1970), content and own. Damaged or foreign files are moved
  // aside into "recovery-damaged" beside the folder and skipped.
  Result<Json> list();
  // Removes an entry `list` returned (restored or discarded by the user).
  Status drop(std::string_view id);
  // Removes everything this program owns: its entries, its lock, its folder.
  // A later write starts a new folder (which the destructor removes again).
  void close();

  const std::string& dir() const { return dir_; }
  // This program's sub-folder name; empty until first use.
  std::string instance();

 private:
  Status open();  // caller holds mu_
  std::string entryPath(std::string_view tab) const;

  std::mutex mu_;
  std::string dir_;
  std::string instance_;
  int lockFd_ = -1;
  // Folders of ended programs this one has taken over: name -> held lock.
  std::map<std::string, int> claimed_;
};

}  // namespace tarnwick::app
