/*
 * Tests the Windows and POSIX path functions as pure string operations, with no file system
 * access. Each test walks a table of small case structs, and SCOPED_TRACE names the failing input.
 * The clean cases pass each result through clean again to demand idempotence, and the abs cases
 * require every result to be absolute. The within checks combine abs with isWithin the way callers
 * do, and a final group uses inputs tens of thousands of elements deep.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;
namespace win = tarnwick::paths::windows;
namespace posix = tarnwick::paths::posix;

namespace {

struct Case {
  std::string_view input;
  std::string_view want;
};

struct BoolCase {
  std::string_view input;
  bool want;
};

struct JoinCase {
  std::string_view a;
  std::string_view b;
  std::string_view want;
};

// A want of nullopt means abs must refuse, as it does when cwd is not absolute.
struct AbsCase {
  std::string_view path;
  std::string_view cwd;
  std::optional<std::string_view> want;
};

struct WithinCase {
  std::string_view path;
  std::string_view parent;
  bool want;
};

// Appends piece `times` times; reserving first keeps it to one allocation.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// ---- Windows ---------------------------------------------------------------

TEST(WindowsPaths, VolumeName) {
  // A volume is a single ASCII letter and a colon, or a share with a non-empty host and share
  // name, using either slash. Anything else gives "", including a missing share or an empty
  // element between host and share.
  const std::vector<Case> cases = {
      {"", ""},
      {R"(C:)", R"(C:)"},
      {R"(c:\x)", R"(c:)"},
      {R"(C:x)", R"(C:)"},
      {R"(1:x)", ""},
      {R"(\x)", ""},
      {R"(\\host\share\x)", R"(\\host\share)"},
      {R"(//host/share)", R"(//host/share)"},
      {R"(\/host\share)", R"(\/host\share)"},
      // A share name needs both a host and a share.
      {R"(\\host)", ""},
      {R"(\\host\)", ""},
      {R"(\\host\\share)", ""},
      {R"(\\\share\x)", ""},
      // Device prefixes keep their first element, so they never collapse
      // into a path on the current drive.
      {R"(\\?\C:\x)", R"(\\?\C:)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(win::volumeName(c.input), c.want);
  }
}

TEST(WindowsPaths, IsAbs) {
  // Absolute needs both a volume and a root. "C:" and "C:x" are relative to that drive's current
  // folder, "\x" and "/x" are rooted but have no drive, and a host without a share is no volume.
  const std::vector<BoolCase> cases = {
      {R"(C:\x)", true},           {R"(C:/x)", true}, {R"(C:\)", true}, {R"(\\host\share)", true},
      {R"(//host/share/x)", true}, {"", false},       {R"(x)", false},  {R"(C:)", false},
      {R"(C:x)", false},           {R"(\x)", false},  {R"(/x)", false}, {R"(\\host)", false},
      {R"(1:\x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(win::isAbs(c.input), c.want);
  }
}

TEST(WindowsPaths, Clean) {
  // clean turns slashes into backslashes, collapses runs, drops "." and lets ".." cancel the
  // element before it. Above a root, ".." is discarded; in a relative path it is kept. For
  // example, "a\b\..\..\..\c" cancels b and a, keeps the third "..", and gives "..\c". A bare
  // drive becomes "C:.", a share root cannot be climbed past, and NUL bytes are ordinary
  // characters.
  const std::vector<Case> cases = {
      {"", "."},
      {".", "."},
      {R"(a/b\c)", R"(a\b\c)"},
      {R"(a\\\b\)", R"(a\b)"},
      {R"(.\a\.\b\.)", R"(a\b)"},
      {R"(a\..\b)", R"(b)"},
      {R"(a\..)", "."},
      {R"(..\a\..\..)", R"(..\..)"},
      {R"(a\b\..\..\..\c)", R"(..\c)"},
      {R"(\)", R"(\)"},
      {R"(\..\a)", R"(\a)"},
      {R"(//)", R"(\)"},
      {R"(C:)", R"(C:.)"},
      {R"(C:.)", R"(C:.)"},
      {R"(C:a\..)", R"(C:.)"},
      {R"(C:..\a)", R"(C:..\a)"},
      {R"(C:\)", R"(C:\)"},
      {R"(c:/)", R"(c:\)"},
      {R"(C:\..\a)", R"(C:\a)"},
      {R"(C:\a\..\..\b\)", R"(C:\b)"},
      {R"(C:\\host\share\x)", R"(C:\host\share\x)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {R"(//host/share/)", R"(\\host\share\)"},
      {R"(\\host\share\..\..\x)", R"(\\host\share\x)"},
      {R"(\\host)", R"(\host)"},
      // Resolving ".." must not leave a drive letter at the front.
      {R"(a\..\c:x)", R"(.\c:x)"},
      {R"(a/../c:)", R"(.\c:)"},
      {R"(.\c:x)", R"(.\c:x)"},
      {R"(\a\..\c:x)", R"(\c:x)"},
      {"a\\\0\\..\\b"sv, "a\\b"},
      {"\0\\x"sv, "\0\\x"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string once = win::clean(c.input);
    EXPECT_EQ(once, c.want);
    // A second pass must change nothing.
    EXPECT_EQ(win::clean(once), once) << "not idempotent";
  }
}

TEST(WindowsPaths, Join) {
  // join skips empty parts and cleans the result, and two empty parts give "" rather than ".". The
  // second part never resets the first: a drive or share in it becomes ordinary elements, so
  // "C:\a" + "C:\b" is "C:\a\C:\b".
  const std::vector<JoinCase> cases = {
      {"", "", ""},
      {"a", "", "a"},
      {"", R"(b\)", "b"},
      {"a", "b", R"(a\b)"},
      {R"(a\)", R"(\b)", R"(a\b)"},
      {"a", R"(..\..\b)", R"(..\b)"},
      {R"(C:)", "x", R"(C:x)"},
      {R"(C:)", R"(\x)", R"(C:\x)"},
      {R"(C:\)", "x", R"(C:\x)"},
      {R"(C:\a)", R"(C:\b)", R"(C:\a\C:\b)"},
      {R"(\)", R"(\host\share)", R"(\host\share)"},
      {"a", R"(\\host\share)", R"(a\host\share)"},
      {R"(\\host\share)", "x", R"(\\host\share\x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + std::string(c.b));
    EXPECT_EQ(win::join(c.a, c.b), c.want);
  }
}

TEST(WindowsPaths, Abs) {
  // Relative paths join onto cwd, and rooted ones take cwd's volume. A drive-relative path uses
  // cwd only when the drive matches, ignoring case; otherwise it starts at that drive's root, so
  // "D:x" is "D:\x". For example, "c:x" matches cwd's C, so x joins onto C:\work\dir. A lone
  // "\\host" is no share, so it is rooted on cwd's drive as C:\host. A cwd that is not absolute
  // gives nullopt.
  constexpr std::string_view cwd = R"(C:\work\dir)";
  constexpr std::string_view share = R"(\\host\share\w)";
  const std::vector<AbsCase> cases = {
      {"", cwd, cwd},
      {"x", cwd, R"(C:\work\dir\x)"},
      {R"(..\..\..\..)", cwd, R"(C:\)"},
      {R"(D:\x\..\y)", cwd, R"(D:\y)"},
      {R"(c:/docs)", cwd, R"(c:\docs)"},
      {R"(c:\docs\)", cwd, R"(c:\docs)"},
      {R"(\x)", cwd, R"(C:\x)"},
      {R"(/x/../../y)", cwd, R"(C:\y)"},
      {R"(\\host)", cwd, R"(C:\host)"},
      {R"(c:x)", cwd, R"(C:\work\dir\x)"},
      {R"(C:)", cwd, cwd},
      {R"(D:x)", cwd, R"(D:\x)"},
      {R"(D:..\..)", cwd, R"(D:\)"},
      {R"(\\h\s\x)", cwd, R"(\\h\s\x)"},
      {R"(\x)", share, R"(\\host\share\x)"},
      {"x", share, R"(\\host\share\w\x)"},
      {R"(C:x)", share, R"(C:\x)"},
      {R"(C:/x)", "relative", R"(C:\x)"},
      {"x", "", std::nullopt},
      {"x", "work", std::nullopt},
      {"x", R"(C:work)", std::nullopt},
      {"x", R"(\work)", std::nullopt},
      {R"(\x)", R"(C:)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.cwd));
    const auto got = win::abs(c.path, c.cwd);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
      EXPECT_TRUE(win::isAbs(*got));
    }
  }
}

TEST(WindowsPaths, Base) {
  // base strips trailing separators and the volume and returns the last element. When only a root
  // or a volume is left, it gives "\", even for a bare "C:".
  const std::vector<Case> cases = {
      {"", "."},
      {"x.md", "x.md"},
      {R"(a\b\)", "b"},
      {R"(a/b)", "b"},
      {R"(C:\a\b//)", "b"},
      {R"(C:x)", "x"},
      {R"(\)", R"(\)"},
      {R"(//)", R"(\)"},
      {R"(C:\)", R"(\)"},
      {R"(C:)", R"(\)"},
      {R"(\\host\share)", R"(\)"},
      {R"(\\host\share\x)", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(win::base(c.input), c.want);
  }
}

TEST(WindowsPaths, Dir) {
  // dir cleans everything before the last element and keeps the volume, so "C:x" gives "C:." and a
  // share root stays whole. The last case cleans to ".\c:x", keeping the guard that stops "c:"
  // from reading as a drive.
  const std::vector<Case> cases = {
      {"", "."},
      {"a", "."},
      {R"(a/b/c)", R"(a\b)"},
      {R"(a\b\)", R"(a\b)"},
      {R"(\x)", R"(\)"},
      {R"(C:\a\b)", R"(C:\a)"},
      {R"(C:\a)", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:)", R"(C:.)"},
      {R"(C:x)", R"(C:.)"},
      {R"(C:a\b)", R"(C:a)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {R"(//host/share/x)", R"(\\host\share\)"},
      {R"(C:\\host\share\x)", R"(C:\host\share)"},
      {R"(a\..\c:x\y)", R"(.\c:x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(win::dir(c.input), c.want);
  }
}

TEST(WindowsPaths, Ext) {
  // ext starts at the last dot of the final element. Either slash ends an element, a name
  // beginning with a dot is all extension, and case is kept.
  const std::vector<Case> cases = {
      {"", ""},    {"x.md", ".md"},  {"x.tar.gz", ".gz"}, {".bashrc", ".bashrc"},
      {"x.", "."}, {R"(a.b\c)", ""}, {R"(a.b/c)", ""},    {R"(C:\a.d\x.MD)", ".MD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(win::ext(c.input), c.want);
  }
}

// Allowed-folder checks as the editor runs them: entry and candidate are both
// made absolute first, then compared.
TEST(WindowsPaths, IsWithinAfterAbs) {
  // Matching ignores case, also for the two-byte UTF-8 letters in the third-to-last case, and
  // works on whole elements. A folder contains itself and its descendants but never a sibling like
  // "Docs2" or "Docs-old". Relative paths resolve first, so "..\..\Docs\x.md" from C:\Users\me
  // becomes C:\Docs\x.md.
  constexpr std::string_view cwd = R"(C:\Users\me)";
  const std::vector<WithinCase> cases = {
      {R"(C:\Docs)", R"(C:\Docs)", true},
      {R"(c:\docs\sub\x.md)", R"(C:\Docs)", true},
      {R"(C:\DOCS\Sub\x.md)", R"(C:\Docs)", true},
      {R"(C:\DOCS\Sub\x.md)", R"(c:/docs)", true},
      {R"(C:\Docs\x.md)", R"(c:\docs\)", true},
      {R"(C:\Docs2\a.md)", R"(C:\Docs)", false},
      {R"(C:\Docs-old\x.md)", R"(C:\Docs)", false},
      {R"(C:\)", R"(C:\Docs)", false},
      {R"(D:\Docs\x.md)", R"(C:\Docs)", false},
      {R"(C:\Docs\..\Secret\x.md)", R"(C:\Docs)", false},
      {R"(\Docs\x.md)", R"(C:\Docs)", true},
      {R"(..\..\Docs\x.md)", R"(C:\Docs)", true},
      {R"(C:\any\where.md)", R"(C:\)", true},
      {R"(D:\x.md)", R"(C:\)", false},
      {R"(C:\Docs\note.md)", R"(C:\Docs\Note.md)", true},
      {R"(C:\Docs\note.md.bak)", R"(C:\Docs\note.md)", false},
      {"c:\\\xC3\xBC"
       "bung\\a.md",
       "C:\\\xC3\x9C"
       "bung",
       true},
      {R"(\\HOST\Share\docs\x)", R"(\\host\share\Docs)", true},
      {R"(\\host\share2\x)", R"(\\host\share)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " within " + std::string(c.parent));
    const auto path = win::abs(c.path, cwd);
    const auto parent = win::abs(c.parent, cwd);
    ASSERT_TRUE(path && parent);
    EXPECT_EQ(win::isWithin(*path, *parent), c.want);
  }
}

TEST(WindowsPaths, IsWithinComparesBytesItCannotDecode) {
  // Bytes that are not valid UTF-8 are compared as they are, NUL included, and an empty parent
  // contains nothing.
  const std::vector<WithinCase> cases = {
      // A lone lead byte is kept, not replaced, so it can't match another one.
      {"c:\\dir\\\xC3\\x", "C:\\Dir\\\xC3", true},
      {"C:\\dir\\\xC4\\x", "C:\\Dir\\\xC3", false},
      {"C:\\D\0r\\x"sv, "c:\\d\0r"sv, true},
      {"C:\\D\0r\\x"sv, "c:\\d"sv, false},
      {R"(C:\x)", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.path)) + " within " +
                 testing::PrintToString(std::string(c.parent)));
    EXPECT_EQ(win::isWithin(c.path, c.parent), c.want);
  }
}

// ---- POSIX -----------------------------------------------------------------

TEST(PosixPaths, IsAbs) {
  // Only a leading "/" makes a path absolute; backslashes and drive letters are ordinary
  // characters.
  const std::vector<BoolCase> cases = {
      {"/", true},  {"/a", true},     {"//a", true},   {"", false},
      {"a", false}, {R"(\a)", false}, {"C:/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(posix::isAbs(c.input), c.want);
  }
}

TEST(PosixPaths, Clean) {
  // The same rules as on Windows, with "/" as the only separator. "..." is a name, a backslash is
  // part of a name, and "a:/../c:x" gives "c:x" since there is no drive to guard. For example,
  // "../../a/b/../../.." keeps the two leading "..", cancels b and a, and keeps the last "..",
  // giving "../../..".
  const std::vector<Case> cases = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"//a//b/../c/", "/a/c"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../a/..", ".."},
      {"a/../..", ".."},
      {"a/./b/.", "a/b"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"../../a/b/../../..", "../../.."},
      {"a/.../b", "a/.../b"},
      {R"(a\..\b)", R"(a\..\b)"},
      {"a:/../c:x", "c:x"},
      {"a/\0/../b"sv, "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string once = posix::clean(c.input);
    EXPECT_EQ(once, c.want);
    EXPECT_EQ(posix::clean(once), once) << "not idempotent";
  }
}

TEST(PosixPaths, Join) {
  // A leading "/" in the second part does not reset the path, so "a" + "/b" is "a/b". ".." stops
  // at the root, so "/a" + "../.." is "/".
  const std::vector<JoinCase> cases = {
      {"", "", ""},       {"a", "", "a"},           {"", "b/", "b"},
      {"a", "b", "a/b"},  {"a/", "/b", "a/b"},      {"/", "x", "/x"},
      {"a", "/b", "a/b"}, {"a", "../../b", "../b"}, {"/a", "../..", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + std::string(c.b));
    EXPECT_EQ(posix::join(c.a, c.b), c.want);
  }
}

TEST(PosixPaths, Abs) {
  constexpr std::string_view cwd = "/home/u";
  // Relative paths join onto cwd and are cleaned, with climbing stopped at "/". An absolute path
  // ignores cwd, and a non-absolute cwd gives nullopt.
  const std::vector<AbsCase> cases = {
      {"", cwd, cwd},
      {"x", cwd, "/home/u/x"},
      {"./x/", cwd, "/home/u/x"},
      {"../../../..", cwd, "/"},
      {"/x/../y", cwd, "/y"},
      {"x", "/", "/x"},
      {"/x", "relative", "/x"},
      {"x", "", std::nullopt},
      {"x", "home", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.cwd));
    const auto got = posix::abs(c.path, c.cwd);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(PosixPaths, Base) {
  // Trailing slashes are stripped before the last element is taken, and a path of only slashes
  // leaves "/".
  const std::vector<Case> cases = {
      {"", "."},   {"/", "/"},    {"///", "/"},         {"a", "a"},
      {"/a", "a"}, {"a/b/", "b"}, {R"(a\b)", R"(a\b)"}, {"C:", "C:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(posix::base(c.input), c.want);
  }
}

TEST(PosixPaths, Dir) {
  // dir cleans the part before the last slash, so "a/../b/c" gives "b". "a\b" has no slash, so it
  // gives ".".
  const std::vector<Case> cases = {
      {"", "."},      {"a", "."},      {"/", "/"},      {"/a", "/"},       {"//a", "/"},
      {"/a/b", "/a"}, {"a/b/", "a/b"}, {R"(a\b)", "."}, {"a/../b/c", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(posix::dir(c.input), c.want);
  }
}

TEST(PosixPaths, Ext) {
  // A backslash is not a separator, so the extension of "a.b\c" runs from the dot: ".b\c".
  const std::vector<Case> cases = {
      {"", ""},      {"x.md", ".md"},         {"x.tar.gz", ".gz"}, {".bashrc", ".bashrc"},
      {"a.b/c", ""}, {R"(a.b\c)", R"(.b\c)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(posix::ext(c.input), c.want);
  }
}

TEST(PosixPaths, IsWithin) {
  // Comparison is exact and byte-wise on whole elements. Case matters, a folder contains itself,
  // and "/" contains both paths tested against it.
  const std::vector<WithinCase> cases = {
      {"/home/a/Docs", "/home/a/Docs", true},
      {"/home/a/Docs/x.md", "/home/a/Docs", true},
      {"/home/a/docs/x.md", "/home/a/Docs", false},
      {"/home/a/Docs/x.md", "/home/a/docs", false},
      {"/home/a/docs", "/home/a/Docs", false},
      {"/home/a/Docs2/x.md", "/home/a/Docs", false},
      {"/home/a/Docs-old/x.md", "/home/a/Docs", false},
      {"/home/a", "/home/a/Docs", false},
      {"/anything/at/all", "/", true},
      {"/", "/", true},
      {"/home/a/n.md", "/home/a/n.md", true},
      {"/home/a/n.md.bak", "/home/a/n.md", false},
      {"/x", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " within " + std::string(c.parent));
    EXPECT_EQ(posix::isWithin(c.path, c.parent), c.want);
  }
}

// ---- Hostile input ---------------------------------------------------------
// Deep inputs must not recurse or go quadratic; these sizes would make either
// fault obvious.

TEST(HostilePaths, DeepPathsResolveCompletely) {
  constexpr int depth = 50'000;
  // 50,000 elements down and the same number back up leave just "x".
  const std::string downAndBack = repeat("a/", depth) + repeat("../", depth) + "x";
  EXPECT_EQ(posix::clean(downAndBack), "x");
  EXPECT_EQ(win::clean(downAndBack), "x");
  EXPECT_EQ(posix::dir(downAndBack), ".");

  const std::string climbing = repeat("../", 10'000) + "a";
  // clean keeps the leading ".." of a relative path, so all 10,000 of them survive, while abs
  // clamps them at the root.
  EXPECT_EQ(posix::clean(climbing), climbing);
  EXPECT_EQ(posix::abs(climbing, "/home/u"), "/a");
  EXPECT_EQ(win::abs(climbing, R"(C:\w)"), R"(C:\a)");

  // A single 100,000-byte element exercises base, dir and isWithin on a very long name.
  const std::string longName(100'000, 'n');
  const std::string longPath = R"(C:\)" + longName + R"(\x.md)";
  EXPECT_EQ(win::base(longPath), "x.md");
  EXPECT_EQ(win::dir(longPath), R"(C:\)" + longName);
  EXPECT_TRUE(win::isWithin(longPath, win::dir(longPath)));
  // The long name has no dot, so it has no extension.
  EXPECT_EQ(win::ext(longName), "");
}
