#include <gtest/gtest.h>

#include "base/strings.h"
#include "patch/patch.h"
#include "patch/patch_fixture.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

// The advice names what a player of the system can do.
std::string cannotWrite(const fs::path& dir) {
#ifdef _WIN32
  return "The launcher cannot write to " + PathText(dir) +
         ". Move your EverQuest folder somewhere you own, such as C:\\Games\\RoF2, or give your "
         "Windows account write permission.";
#else
  return "The launcher cannot write to " + PathText(dir) +
         ". Give your account write permission to it, or move your EverQuest folder into your "
         "home folder.";
#endif
}

constexpr std::string_view kProgramFiles =
    "Windows blocks changes inside Program Files. Move your EverQuest folder somewhere you own, "
    "such as C:\\Games\\RoF2.";

// Which folders exist decides which are probed; a plain file where a probed
// folder should be makes that probe fail on every system, even for an
// administrator.
TEST(CheckWritable, ProbesTheFolderResourcesAndDefaultUiFiles) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    const char* blocker;  // a file standing where this folder is probed, or nullptr
    const char* failing;  // the folder named in the sentence, or nullptr
  } cases[] = {
      {"root only", {}, nullptr, nullptr},
      {"every folder", {"Resources", "uifiles/default"}, nullptr, nullptr},
      {"no Resources, default present", {"uifiles/default"}, nullptr, nullptr},
      {"Resources is a file", {}, "Resources", "Resources"},
      {"default is a file", {"Resources", "uifiles"}, "uifiles/default", "uifiles/default"},
      {"private folder name taken by a file", {}, ".herald", ""},
  };
  for (const auto& c : cases) {
    herald::testing::TempDir dir;
    for (const char* folder : c.folders) fs::create_directories(dir / folder);
    if (c.blocker) dir.Write(c.blocker, "file");
    const Status st = CheckWritable(dir.Path());
    if (c.failing == nullptr) {
      ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
      EXPECT_TRUE(fs::is_directory(dir / ".herald")) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      const fs::path failed = (dir.Path() / c.failing).make_preferred();
      const fs::path named = std::string_view(c.failing).empty() ? dir.Path() : failed;
      EXPECT_EQ(UserMessage(st), cannotWrite(CleanPath(named))) << c.name;
      const writableError* w = As<writableError>(st.error());
      ASSERT_NE(w, nullptr) << c.name;
      EXPECT_EQ(st.error().Text(), w->msg);
      EXPECT_FALSE(w->err.Text().empty());
    }
    // No probe file is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
      EXPECT_FALSE(PathText(entry.path().filename()).starts_with(".herald-write-check-"))
          << PathText(entry.path());
    }
  }
}

TEST(CheckWritable, ProgramFilesSentence) {
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    herald::testing::TempDir dir;
    const fs::path client = dir / "EverQuest";
    fs::create_directories(client);
    dir.Write("EverQuest/Resources", "file");
    // The variable in another letter case and with a final separator.
    std::string value = PathText(dir.Path()) + PathText(fs::path("/").make_preferred());
    for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    herald::testing::ScopedEnv env(variable, value.c_str());
    const Status st = CheckWritable(client);
    ASSERT_FALSE(st) << variable;
    EXPECT_EQ(UserMessage(st), kProgramFiles) << variable;
  }
  // A folder whose name merely begins like the Program Files folder is not inside it.
  herald::testing::TempDir dir;
  fs::create_directories(dir / "Programs2");
  dir.Write("Programs2/Resources", "file");
  herald::testing::ScopedEnv env("ProgramFiles", PathText(dir / "Programs").c_str());
  herald::testing::ScopedEnv x86("ProgramFiles(x86)", nullptr);
  const Status st = CheckWritable(dir / "Programs2");
  ASSERT_FALSE(st);
  EXPECT_TRUE(UserMessage(st).starts_with("The launcher cannot write to ")) << UserMessage(st);
}

}  // namespace
}  // namespace herald::patch
