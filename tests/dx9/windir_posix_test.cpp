#include <gtest/gtest.h>

#include "base/strings.h"
#include "dx9/dx9.h"
#include "support/temp_dir.h"

namespace herald::dx9 {
namespace {

// Without WINDIR the client's Windows directory is the Wine prefix's.
TEST(DefaultWinDir, FollowsTheWinePrefix) {
  testing::TempDir dir;
  const std::string root = PathText(dir.Path());
  testing::ScopedEnv home("HOME", root.c_str());
  testing::ScopedEnv noWindir("WINDIR", nullptr);
  {
    testing::ScopedEnv noPrefix("WINEPREFIX", nullptr);
    EXPECT_EQ(defaultWinDir(), PathText(dir / ".wine/drive_c/windows"));
  }
  testing::ScopedEnv prefix("WINEPREFIX", (root + "/prefix").c_str());
  EXPECT_EQ(defaultWinDir(), root + "/prefix/drive_c/windows");
  dir.Write("prefix/drive_c/windows/syswow64/d3dx9_35.dll", "MZ");
  EXPECT_EQ(Checker{}.Check().value(), false);
  dir.Write("prefix/drive_c/windows/syswow64/d3dx9_43.dll", "MZ");
  EXPECT_EQ(Checker{}.Check().value(), true);

  testing::ScopedEnv windir("WINDIR", (root + "/elsewhere").c_str());
  EXPECT_EQ(defaultWinDir(), root + "/elsewhere");
}

}  // namespace
}  // namespace herald::dx9
