// Never losing text: the journal of unsaved tabs, files changed by other
// programs, and saves that fail. Real files in temporary folders throughout;
// "another program" and "a program that died" are real child processes.
#include "app/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "platform/fs.h"
#include "support/process.h"
#include "support/temp_dir.h"

using tarnwick::Json;
using tarnwick::app::App;
using tarnwick::app::DiskWatch;
using tarnwick::app::RecoveryJournal;
using tarnwick::test::slurp;
using tarnwick::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

using Change = DiskWatch::Change;

int modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

// Runs `body` in a child process that ends without any clean-up, as a
// program killed with SIGKILL would.
template <class F>
void inDyingChild(F body) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- files changed on disk ----

TEST(DiskWatch, TellsChangedBytesFromTouchesDeletionsAndReplacements) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> meanwhile;
    Change expected;
  };
  const std::vector<Case> cases = {
      {"untouched", [](const std::string&) {}, Change::same},
      {"touched, same bytes",
       [](const std::string& p) {
         timespec later[2] = {{0, UTIME_NOW}, {::time(nullptr) + 5, 0}};
         ::utimensat(AT_FDCWD, p.c_str(), later, 0);
       },
       Change::same},
      {"rewritten, same size", [](const std::string& p) { ASSERT_TRUE(tarnwick::fs::writeFile(p, "HELLO")); },
       Change::changed},
      {"appended", [](const std::string& p) { ASSERT_TRUE(tarnwick::fs::writeFile(p, "hello, world")); },
       Change::changed},
      {"deleted", [](const std::string& p) { stdfs::remove(p); }, Change::missing},
      {"moved away", [](const std::string& p) { stdfs::rename(p, p + ".old"); }, Change::missing},
      {"a folder now", [](const std::string& p) { stdfs::remove(p), stdfs::create_directory(p); },
       Change::missing},
      {"a link to another file now",
       [&dir](const std::string& p) {
         std::string other = dir.write("other-" + stdfs::path(p).filename().string(), "other text");
         stdfs::remove(p);
         stdfs::create_symlink(other, p);
       },
       Change::changed},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("f" + std::to_string(i++) + ".md", "hello");
    DiskWatch watch;
    EXPECT_EQ(watch.check(path), Change::unknown);
    watch.remember(path, "hello");
    c.meanwhile(path);
    EXPECT_EQ(watch.check(path), c.expected);
  }
}

TEST(DiskWatch, TheAppRemembersWhatItReadAndWrote) {
  TempDir dir;
  App app(nullptr);
  const std::string path = dir.write("a.md", "first");
  ASSERT_TRUE(app.ReadFile(path));
  EXPECT_EQ(app.FileChangedOnDisk(path), "same");
  // Another program writes the file.
  auto other = tarnwick::test::run({"/bin/sh", "-c", "printf 'theirs' > \"$0\"", path});
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(app.FileChangedOnDisk(path), "changed");
  // Our own save is what the file holds now.
  ASSERT_TRUE(app.SaveFile(path, "ours"));
  EXPECT_EQ(app.FileChangedOnDisk(path), "same");
  EXPECT_EQ(app.FileChangedOnDisk(dir / "never-read.md"), "unknown");

  // Read again while open (a recent file, a link): the tab still holds what
  // was read first, so the change still counts; a reload takes the new text.
  ASSERT_EQ(tarnwick::test::run({"/bin/sh", "-c", "printf 'theirs again' > \"$0\"", path}).status, 0);
  ASSERT_TRUE(app.ReadFile(path));
  EXPECT_EQ(app.FileChangedOnDisk(path), "changed");
  ASSERT_EQ(*app.ReloadFile(path), "theirs again");
  EXPECT_EQ(app.FileChangedOnDisk(path), "same");
  app.ForgetFile(path);
  EXPECT_EQ(app.FileChangedOnDisk(path), "unknown");
}

// ---- the recovery journal ----

struct Journal : ::testing::Test {
  TempDir home;
  std::string dir() const { return home / "state/tarnwick/recovery"; }
};

TEST_F(Journal, WritesOwnerOnlyReplacesAndCleansUpOnAClosedEnd) {
  {
    RecoveryJournal j(dir());
    ASSERT_TRUE(j.write("tab1", "/docs/a.md", "a.md", "first"));
    ASSERT_TRUE(j.write("tab1", "/docs/a.md", "a.md", "second"));
    ASSERT_TRUE(j.write("tab2", "", "Untitled", "unnamed text"));
    const std::string own = dir() + "/" + j.instance();
    EXPECT_EQ(modeOf(dir()), 0700);
    EXPECT_EQ(modeOf(own), 0700);
    EXPECT_EQ(modeOf(own + "/tab1.json"), 0600);
    auto entry = Json::parse(slurp(own + "/tab1.json"));
    EXPECT_EQ(entry["content"], "second");
    EXPECT_EQ(entry["path"], "/docs/a.md");
    // No temporary files are left beside the entries.
    EXPECT_EQ(namesIn(own).size(), 3u) << ::testing::PrintToString(namesIn(own));

    ASSERT_TRUE(j.discard("tab2"));
    EXPECT_FALSE(stdfs::exists(own + "/tab2.json"));
    EXPECT_TRUE(j.discard("never-written"));
    EXPECT_FALSE(j.write("../escape", "", "x", "y"));
    EXPECT_FALSE(j.discard("a/b"));
  }
  EXPECT_TRUE(namesIn(dir()).empty()) << ::testing::PrintToString(namesIn(dir()));
}

TEST_F(Journal, OffersWhatADeadProgramLeftToOneSurvivorOnly) {
  // A running program's entries are not offered to another.
  RecoveryJournal running(dir());
  ASSERT_TRUE(running.write("live", "/docs/live.md", "live.md", "still being typed"));
  // A program that dies mid-work.
  inDyingChild([&] {
    RecoveryJournal dying(dir());
    if (!dying.write("t1", "/docs/a.md", "a.md", "typed into a")) ::_exit(1);
    if (!dying.write("t2", "", "Untitled 2", "line one\nline two")) ::_exit(1);
    // A write cut off before its rename leaves a temporary file.
    if (!tarnwick::fs::writeFile(dir() + "/" + dying.instance() + "/.t3.tmp-abcdef", "half")) ::_exit(1);
    ::_exit(0);  // no destructor: the lock dies with the process
  });

  RecoveryJournal first(dir()), second(dir());
  auto offered = first.list();
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->size(), 2u) << offered->dump();
  std::map<std::string, Json> byTitle;
  for (const auto& e : *offered) byTitle[e["title"]] = e;
  EXPECT_EQ(byTitle["a.md"]["content"], "typed into a");
  EXPECT_EQ(byTitle["a.md"]["path"], "/docs/a.md");
  EXPECT_EQ(byTitle["a.md"]["own"], false);
  EXPECT_EQ(byTitle["Untitled 2"]["content"], "line one\nline two");
  // Started at the same time: the second program does not get them too.
  auto other = second.list();
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty()) << other->dump();
  EXPECT_FALSE(second.drop(byTitle["a.md"]["id"].get<std::string>()));

  // Restored or discarded one by one; the dead program's folder goes with the last.
  for (const auto& [title, e] : byTitle) ASSERT_TRUE(first.drop(e["id"].get<std::string>())) << title;
  // Only the running programs' folders are left.
  for (const auto& n : namesIn(dir()))
    EXPECT_TRUE(n.find(first.instance()) != std::string::npos || n.find(second.instance()) != std::string::npos ||
                n.find(running.instance()) != std::string::npos)
        << n;
  EXPECT_TRUE(first.list()->empty());
}

TEST_F(Journal, OwnEntriesComeBackAfterThePageReloads) {
  RecoveryJournal j(dir());
  ASSERT_TRUE(j.write("t1", "", "Untitled", "before the page crashed"));
  auto offered = j.list();
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->size(), 1u);
  EXPECT_EQ((*offered)[0]["own"], true);
  EXPECT_EQ((*offered)[0]["content"], "before the page crashed");
  ASSERT_TRUE(j.drop((*offered)[0]["id"].get<std::string>()));
  EXPECT_TRUE(j.list()->empty());
}

TEST_F(Journal, DamagedAndForeignFilesAreKeptAsideAndSkipped) {
  inDyingChild([&] {
    RecoveryJournal dying(dir());
    if (!dying.write("good", "", "Untitled", "kept")) ::_exit(1);
    const std::string own = dir() + "/" + dying.instance();
    if (!tarnwick::fs::writeFile(own + "/broken.json", "{\"version\":1,\"content\":")) ::_exit(1);
    if (!tarnwick::fs::writeFile(own + "/notes.txt", "someone else's file")) ::_exit(1);
    if (!tarnwick::fs::writeFile(own + "/future.json", R"({"version":7,"content":"x"})")) ::_exit(1);
    ::_exit(0);  // no destructor: the lock dies with the process
  });
  RecoveryJournal j(dir());
  auto offered = j.list();
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->size(), 1u) << offered->dump();
  EXPECT_EQ((*offered)[0]["content"], "kept");
  const std::string aside = home / "state/tarnwick/recovery-damaged";
  EXPECT_EQ(namesIn(aside).size(), 3u) << ::testing::PrintToString(namesIn(aside));
  // Not offered again.
  RecoveryJournal later(dir());
  j.close();
  EXPECT_EQ(later.list()->size(), 1u);
}

TEST_F(Journal, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
  const std::string blocker = home.write("state", "a file where the folder should be");
  RecoveryJournal j(home / "state/tarnwick/recovery");
  auto st = j.write("t1", "", "Untitled", "text");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("state"), std::string::npos) << st.error().message;
  EXPECT_FALSE(j.list());
  EXPECT_EQ(slurp(blocker), "a file where the folder should be");
}

TEST_F(Journal, TheDefaultFolderFollowsTheStateHome) {
  const char* before = std::getenv("XDG_STATE_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_STATE_HOME", "/somewhere/state", 1);
  EXPECT_EQ(*RecoveryJournal::defaultDir(), "/somewhere/state/tarnwick/recovery");
  ::unsetenv("XDG_STATE_HOME");
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(*RecoveryJournal::defaultDir(), std::string(home) + "/.local/state/tarnwick/recovery");
  }
  if (before) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// ---- failed saves ----

TEST(FailedSave, AFullDiskLeavesTheFileAsItWasAndTheProgramRunning) {
  // The real program under a file size limit: the save fails with an error
  // (it is not ended by the limit's signal) and the old file stays whole.
  TempDir dir;
  const std::string path = dir.write("a.md", "the old text\n");
  const std::string big(256 * 1024, 'x');
  auto r = tarnwick::test::run(
      {"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\" call SaveFile -", TARNWICK_BIN},
      {.cwd = dir.path(),
       .env = {{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir.path()}},
       .input = Json::array({path, big}).dump()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path), "the old text\n");
  for (const auto& n : namesIn(dir.path())) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
}

TEST(FailedSave, ErrorsKeepTheFileAsItWas) {
  TempDir dir;
  App app(nullptr);
  const std::string folderName = dir.path() + "/folder.md";
  stdfs::create_directory(folderName);
  const std::string gone = dir / "gone/a.md";
  EXPECT_FALSE(app.SaveFile(folderName, "x"));
  EXPECT_TRUE(stdfs::is_directory(folderName));
  EXPECT_FALSE(app.SaveFile(gone, "x"));
  EXPECT_FALSE(stdfs::exists(dir / "gone"));
}

#if defined(__x86_64__)
bool isRename(long nr) { return nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2; }

TEST(FailedSave, KilledBetweenWriteAndRenameTheOldFileIsWhole) {
  // The saving process is stopped at the rename that would replace the file
  // and killed there: the new text is complete in the temporary file, and
  // the file itself still holds the old text.
  TempDir dir;
  const std::string path = dir.write("a.md", "the old text\n");
  const std::string fresh(1 << 20, 'n');
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    auto st = tarnwick::fs::writeFile(path, fresh);
    ::_exit(st ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSTOPPED(status));
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool stoppedAtRename = false;
  for (;;) {
    ASSERT_EQ(::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!(WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80))) continue;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (isRename(static_cast<long>(regs.orig_rax))) {
      stoppedAtRename = true;
      break;
    }
  }
  ASSERT_TRUE(stoppedAtRename);
  std::vector<std::string> temps;
  for (const auto& n : namesIn(dir.path()))
    if (n.find(".a.md.tmp-") != std::string::npos) temps.push_back(n);
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(slurp(temps[0]).size(), fresh.size());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(slurp(path), "the old text\n");
}
#endif

}  // namespace
