/*
 * Checks on POSIX that saving a hash record leaves its store folder at mode 0700 and the single
 * record file in it at mode 0600, so only the owner can read them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "patch/hash_record.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

TEST(HashRecordFile, IsPrivateToItsOwner) {
  herald::testing::TempDir tmp;
  const auto file = tmp.Write("client/a.txt", "alpha");
  const auto store = tmp / "data" / "hashes";
  // The clock an hour ahead makes the file count as aged, so it is remembered and the record file
  // gets written.
  HashRecord record = HashRecord::Load(store, tmp / "client", [] {
    return std::chrono::system_clock::now() + std::chrono::hours(1);
  });
  ASSERT_TRUE(record.Hash(file));
  ASSERT_TRUE(record.Save());
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(store), 0700u);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(store), {}), 1);
  EXPECT_EQ(modeOf(std::filesystem::directory_iterator(store)->path()), 0600u);
}

}  // namespace
}  // namespace herald::patch
