/*
 * Exercises eqhost Write, which validates the host and then replaces eqhost.txt in the given
 * client folder with a fixed two-line CR LF body, creating missing folders first. A refused host
 * leaves the folder untouched. Failures name their step in the error text, and a failed rename
 * must leave no temporary file behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "eqhost/eqhost.h"
#include "support/temp_dir.h"

namespace herald::eqhost {
namespace {

namespace fs = std::filesystem;

// Counts a folder's entries, used to show that nothing but eqhost.txt remains.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Write, ReplacesFileWithExactBytes) {
  testing::TempDir client;
  client.Write("eqhost.txt", "[LoginServer]\nHost=old.example.org:5998\nExtra=1\n");
  ASSERT_TRUE(Write(client.Path(), "login.example.org:5999").has_value());
  // The old keys and LF line ends are discarded, not merged into the new body.
  EXPECT_EQ(client.Read("eqhost.txt"), "[LoginServer]\r\nHost=login.example.org:5999\r\n");
  EXPECT_EQ(entries(client.Path()), 1u);

  ASSERT_TRUE(Write(client.Path(), "[::1]:5999").has_value());
  EXPECT_EQ(client.Read("eqhost.txt"), "[LoginServer]\r\nHost=[::1]:5999\r\n");
}

TEST(Write, RefusedHostWritesNothing) {
  testing::TempDir client;
  client.Write("eqhost.txt", "keep");
  auto st = Write(client.Path(), "login.example.org:5998");
  ASSERT_FALSE(st.has_value());
  ASSERT_NE(As<ErrWrongPort>(st.error()), nullptr);
  EXPECT_EQ(st.error().Text(), "login host port 5998 is the Titanium port; RoF2 requires 5999");
  EXPECT_EQ(client.Read("eqhost.txt"), "keep");

  // Validation comes first: with a host lacking its port, even the missing folder is not created.
  st = Write(client / "missing", "nohost");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), ErrMissingPort));
  EXPECT_FALSE(fs::exists(client / "missing"));
}

TEST(Write, CreatesMissingFolders) {
  testing::TempDir dir;
  ASSERT_TRUE(Write(dir / "a" / "b", "10.0.0.5:5999").has_value());
  EXPECT_EQ(dir.Read("a/b/eqhost.txt"), "[LoginServer]\r\nHost=10.0.0.5:5999\r\n");
}

TEST(Write, FolderThatIsAFileFailsAtCreateDir) {
  testing::TempDir dir;
  dir.Write("client", "not a folder");
  auto st = Write(dir / "client", "login:5999");
  ASSERT_FALSE(st.has_value());
  // A plain file where the folder should be fails at folder creation, and the error starts with
  // that step's prefix.
  EXPECT_TRUE(st.error().Text().starts_with("eqhost: create dir: ")) << st.error().Text();
}

TEST(Write, FailedRenameLeavesNoTemporaryFile) {
  testing::TempDir client;
  // A non-empty folder named eqhost.txt cannot be replaced by a file.
  fs::create_directories(client / "eqhost.txt" / "child");
  auto st = Write(client.Path(), "login:5999");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Text().starts_with("eqhost: rename: ")) << st.error().Text();
  EXPECT_TRUE(fs::is_directory(client / "eqhost.txt" / "child"));
  EXPECT_EQ(entries(client.Path()), 1u) << "the temporary file must be removed";
}

}  // namespace
}  // namespace herald::eqhost
