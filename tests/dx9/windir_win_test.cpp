#include <gtest/gtest.h>

#include "dx9/dx9.h"
#include "support/temp_dir.h"

namespace herald::dx9 {
namespace {

TEST(DefaultWinDir, WithoutWINDIRNothingIsInstalled) {
  testing::ScopedEnv noWindir("WINDIR", nullptr);
  EXPECT_EQ(defaultWinDir(), "");
  EXPECT_EQ(Checker{}.Check().value(), false);
}

}  // namespace
}  // namespace herald::dx9
