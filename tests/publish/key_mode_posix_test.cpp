#include <gtest/gtest.h>

#include <filesystem>

#include "publish/command_runner.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

namespace fs = std::filesystem;

TEST(KeygenPosix, OnlyTheOwnerCanReadThePrivateKey) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::RunPublish({"keygen", (dir / "k").string()}).status);
  EXPECT_EQ(fs::status(dir / "k").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "k.pub").permissions() & fs::perms::others_read,
            fs::perms::others_read);
}

}  // namespace
}  // namespace herald
