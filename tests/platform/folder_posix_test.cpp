// A named pipe in a folder: opening it must not wait for a writer, or a
// request for it would hold its connection for good.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/folder.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

using namespace std::chrono_literals;

TEST(FolderPosix, APipeOpensWithoutWaitingForAWriter) {
  testing::TempDir dir;
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto root = Folder::Open(dir.Path());
  ASSERT_TRUE(root) << root.error().Text();

  auto opening = std::async(std::launch::async, [&] { return root->OpenRead("pipe"); });
  if (opening.wait_for(10s) != std::future_status::ready) {
    // A writer lets the waiting open return, so the test ends.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    opening.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "opening the pipe waited for a writer";
  }
  auto opened = opening.get();
  ASSERT_TRUE(opened) << opened.error().Text();
  auto info = opened->Info();
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_FALSE(info->isRegular);
  EXPECT_FALSE(info->isDir);
}

}  // namespace
}  // namespace herald::platform
