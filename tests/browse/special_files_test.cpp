// Entries named *.md that are not plain files: a named pipe, a socket, a link
// to a device. Opening or reading any of them would block (or never end), so
// every browse operation must leave them out or refuse them without reading.
// Each operation runs on its own thread: a reader blocked on a pipe fails the
// test after five seconds and is then released.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "browse/documents.h"
#include "browse/render.h"
#include "browse/search.h"
#include "render/renderer.h"
#include "support/temp_dir.h"

namespace tarnwick::browse {
namespace {

using test::TempDir;

const render::Renderer& renderer() {
  static const render::Renderer r = render::NewRenderer();
  return r;
}

// A folder with one plain document and three traps, one of them standing in
// for a folder's index.
struct SpecialFiles : ::testing::Test {
  TempDir dir;
  int socketFd = -1;
  bool deviceInside = false;

  void SetUp() override {
    dir.write("plain.md", "# Plain\n\nfalle steht hier nicht\n");
    dir.write("sub/doc.md", "# Doc\n");
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "sub/index.md").c_str(), 0644), 0);
    // A link to an endless device. Inside the root when this system lets us
    // make the device node (as root), else the link leads out of it.
    deviceInside = ::mknod((dir / "zero").c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0;
    ASSERT_EQ(::symlink(deviceInside ? "zero" : "/dev/zero", (dir / "device.md").c_str()), 0);
    socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string where = dir / "socket.md";
    ASSERT_LT(where.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, where.c_str(), where.size() + 1);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    if (socketFd >= 0) ::close(socketFd);
  }

  // Runs `call` and fails when it has not returned within five seconds. A
  // blocked reader is then released by opening its pipe for writing.
  template <class F>
  auto within(F call) {
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on a special file";
      for (const char* p : {"pipe.md", "sub/index.md"}) {
        int fd = ::open((dir / p).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    return future.get();
  }
};

TEST_F(SpecialFiles, AreLeftOutOfTreeWalkSearchAndRegister) {
  auto root = NewRoot(dir.path());
  ASSERT_TRUE(root);
  auto tree = within([&] { return root->scanDir(root->dir()); });
  ASSERT_TRUE(tree) << tree.error().message;
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ((*tree)[0].path, "sub");
  ASSERT_EQ((*tree)[0].children.size(), 1u);
  EXPECT_EQ((*tree)[0].children[0].path, "sub/doc.md");
  EXPECT_EQ((*tree)[1].path, "plain.md");

  auto files = within([&] { return root->GetMarkdownFiles(); });
  EXPECT_FALSE(files.failure);
  EXPECT_EQ(files.paths, (std::vector<std::string>{dir / "plain.md", dir / "sub/doc.md"}));

  auto hits = within([&] { return BrowseSearch(dir.path(), "falle"); });
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].path, "plain.md");
  // A word found nowhere walks every body through the fuzzy pass.
  auto none = within([&] { return BrowseSearch(dir.path(), "qqxyzzy"); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto docs = within([&] { return BrowseDocuments(dir.path()); });
  ASSERT_TRUE(docs);
  EXPECT_TRUE(docs->empty());
}

TEST_F(SpecialFiles, AreRefusedByRenderAndSource) {
  for (std::string name : {"pipe.md", "socket.md", "device.md"}) {
    // A device outside the root is refused by the containment check first.
    const std::string why = name == "device.md" && !deviceInside ? "security violation: " + name + " is outside root " + dir.path()
                                                                 : "not a regular file: " + name;
    auto rendered = within([&] { return BrowseRender(renderer(), dir.path(), name, "github"); });
    ASSERT_FALSE(rendered) << name;
    EXPECT_EQ(rendered.error().message, why);
    auto source = within([&] { return BrowseSource(dir.path(), name); });
    ASSERT_FALSE(source) << name;
    EXPECT_EQ(source.error().message, why);
  }
  // A folder whose index.md is a pipe is shown by its listing.
  auto folder = within([&] { return BrowseRender(renderer(), dir.path(), "sub", "github"); });
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_NE(folder->html.find("data-md=\"sub/doc.md\""), std::string::npos) << folder->html;
  auto folderSource = within([&] { return BrowseSource(dir.path(), "sub"); });
  ASSERT_TRUE(folderSource);
  EXPECT_FALSE(*folderSource);
  // The plain document still reads.
  EXPECT_TRUE(within([&] { return BrowseRender(renderer(), dir.path(), "plain.md", "github"); }));
}

}  // namespace
}  // namespace tarnwick::browse
