/*
 * Checks on POSIX that turning the large-address-aware flag on with SetLAA keeps the executable's
 * permission bits and leaves its one-time backup readable and writable only by its owner.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "laa/laa.h"
#include "platform/atomic_file.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace herald::laa {
namespace {

namespace fs = std::filesystem;

TEST(LAAPosix, TheExecutableKeepsItsModeAndTheBackupIsPrivate) {
  testing::TempDir dir;
  const fs::path exe = dir.Write("eqgame.exe", testing::BuildPE());
  fs::permissions(exe, fs::perms(0755));
  ASSERT_TRUE(SetLAA(exe, true));
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // Masking st_mode with 0777 keeps only the permission bits, so the file-type bits stay out of
  // the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(platform::OneTimeBackupPath(exe).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace herald::laa
