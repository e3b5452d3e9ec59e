/*
 * Checks how dev mode is decided from a local.json marker in a folder, and how the executable's
 * folder is found. A JSON object turns dev mode on when its isDev key is absent, null or true,
 * with the key matched regardless of case. No file, other JSON, text that is not JSON or a
 * non-bool value leaves it off. The folder lookup follows links and falls back to the working
 * folder.
 */
#include "app/dev_mode.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace herald::app {
namespace {

TEST(DevMode, MarkerFileDecides) {
  struct Case {
    const char* content;  // nullptr: no file
    bool want;
  } cases[] = {
      {nullptr, false},
      {"{}", true},
      {"{\"isDev\": true}", true},
      {"{\"isDev\": null}", true},
      {"{\"isDev\": false}", false},
      {"{\"ISDEV\": false}", false},
      {"not json", false},
      {"[]", false},
      {"{\"isDev\": \"yes\"}", false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.content != nullptr) dir.Write("local.json", c.content);
    EXPECT_EQ(DevModeMarkerOn(dir.Path()), c.want) << (c.content ? c.content : "(none)");
  }
  testing::TempDir dir;
  // A directory with the marker's name exists but cannot be read as a file.
  std::filesystem::create_directory(dir / "local.json");
  EXPECT_FALSE(DevModeMarkerOn(dir.Path())) << "a folder named local.json is no marker";
}

TEST(DevMode, ExecutableFolderResolvesLinksAndFallsBackToWorkingFolder) {
  testing::TempDir dir;
  auto real = dir.Write("bin/launcher", "x");
  std::filesystem::create_directory(dir / "links");
  std::error_code ec;
  std::filesystem::create_symlink(real, dir / "links" / "launcher", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  // The executable is reached through a link in another folder; the folder returned is the link
  // target's, in canonical form.
  auto exe = [&]() -> Result<std::filesystem::path> { return dir / "links" / "launcher"; };
  EXPECT_EQ(ExecutableFolder(exe), std::filesystem::canonical(dir / "bin"));

  auto failing = []() -> Result<std::filesystem::path> { return Error("no path"); };
  // When the path lookup fails, the working folder is returned instead of an error.
  EXPECT_EQ(ExecutableFolder(failing), std::filesystem::current_path());
}

}  // namespace
}  // namespace herald::app
