/*
 * Exercises the atomic write helpers on real folders: replacing a target through a temporary file,
 * naming and committing temporaries, and creating a file only when none exists. Afterward each
 * test counts the folder's entries, since a temporary file left behind is a failure however the
 * write ended.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/syserror.h"
#include "platform/system_info.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

// Counts only direct entries, so a result of 1 means only the target remains.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomic, ReplacesTargetWithOwnerOnlyFile) {
  testing::TempDir dir;
  dir.Write("a.json", "old");
  ASSERT_TRUE(WriteFileAtomic(dir / "a.json", "new").has_value());
  EXPECT_EQ(dir.Read("a.json"), "new");
  EXPECT_EQ(entries(dir.Path()), 1u) << "no temporary file may remain";
  auto perms = fs::status(dir / "a.json").permissions() & fs::perms::all;
  if (std::string_view(OSName()) == "windows") {
    // Windows has no mode bits (the user's folders are private by their
    // access rules); the file must at least stay writable, not read-only.
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  } else {
    // Elsewhere the mode must be exactly 0600.
    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(WriteFileAtomic, FailedRenameLeavesTargetAndNoTemp) {
  testing::TempDir dir;
  fs::create_directories(dir / "target" / "child");  // a non-empty folder cannot be renamed over
  // The rename label becomes the error's prefix. After the failure the folder and its child remain
  // and no temporary file is left.
  auto st = WriteFileAtomic(dir / "target", "x", {.rename = "rename settings"});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Text().starts_with("rename settings: ")) << st.error().Text();
  EXPECT_TRUE(fs::is_directory(dir / "target" / "child"));
  EXPECT_EQ(entries(dir.Path()), 1u);
}

TEST(WriteFileAtomic, MissingFolderFailsAtCreateWithSystemCode) {
  testing::TempDir dir;
  auto st = WriteFileAtomic(dir / "missing" / "a", "x", {.create = "create settings temp"});
  ASSERT_FALSE(st.has_value());
  // The system call's name follows the label, and the system code is kept so IsNotExist still
  // recognizes it.
  EXPECT_TRUE(st.error().Text().starts_with("create settings temp: open ")) << st.error().Text();
  EXPECT_TRUE(IsNotExist(st.error()));
}

TEST(TempName, FollowsTargetNamePattern) {
  auto name = TempNameFor("/x/settings.json").filename().string();
  EXPECT_TRUE(name.starts_with("settings.json.")) << name;
  EXPECT_TRUE(name.ends_with(".tmp")) << name;
  // Two calls for the same target give different names.
  EXPECT_NE(TempNameFor("/x/a"), TempNameFor("/x/a"));
}

TEST(TempFile, CreateWithPrefixNamesTheFileInTheFolder) {
  testing::TempDir dir;
  auto temp = TempFile::CreateWithPrefix(dir.Path(), ".herald-ini-", {});
  ASSERT_TRUE(temp) << temp.error().Text();
  const std::string name = temp->Path().filename().string();
  EXPECT_TRUE(name.starts_with(".herald-ini-")) << name;
  // Sixteen characters follow the prefix: the 12-character ".herald-ini-" gives a 28-character
  // name.
  EXPECT_EQ(name.size(), std::string_view(".herald-ini-").size() + 16);
  EXPECT_EQ(temp->Path().parent_path(), dir.Path());
  ASSERT_TRUE(temp->WriteAndClose("x"));
  ASSERT_TRUE(temp->CommitTo(dir / "target"));
  EXPECT_EQ(dir.Read("target"), "x");
  EXPECT_EQ(entries(dir.Path()), 1u);
}

TEST(WriteNewFile, WritesOnceAndNeverReplaces) {
  testing::TempDir dir;
  auto first = WriteNewFile(dir / "backup", "first", {.create = "create backup"});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(*first);
  auto second = WriteNewFile(dir / "backup", "second");
  ASSERT_TRUE(second) << second.error().Text();
  // The result is false, not an error, when the name is already taken, and the old content stays.
  EXPECT_FALSE(*second);
  EXPECT_EQ(dir.Read("backup"), "first");

  auto missing = WriteNewFile(dir / "missing" / "backup", "x", {.create = "create backup"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("create backup: ")) << missing.error().Text();
  EXPECT_TRUE(IsNotExist(missing.error()));
}

}  // namespace
}  // namespace herald::platform
