/*
 * Checks that FileHolders never lists the calling process, both when nothing holds the file and
 * when this process has it open.
 */
#include "platform/file_holders.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

TEST(FileHolders, IsEmptyWhenOnlyThisProcessHoldsTheFile) {
  testing::TempDir dir;
  const fs::path path = dir.Write("mine.txt", "x");
  auto unheld = FileHolders(path);
  ASSERT_TRUE(unheld) << unheld.error().Text();
  // The streamed name is evaluated only when the expectation fails, that is, when the list is not
  // empty.
  EXPECT_TRUE(unheld->empty()) << unheld->front().name;

  auto mine = File::OpenRead(path);
  ASSERT_TRUE(mine);
  auto held = FileHolders(path);
  ASSERT_TRUE(held) << held.error().Text();
  EXPECT_TRUE(held->empty()) << "the calling process is never listed, yet " << held->front().name;
}

}  // namespace
}  // namespace herald::platform
