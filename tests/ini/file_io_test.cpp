/*
 * Tests loading and saving eqclient.ini through Load and File::Save. A save rewrites only changed
 * value bytes and keeps the file's permissions on non-Windows systems. The first save writes
 * eqclient.ini.herald-backup with the loaded bytes, and no temporary file is left. Save refuses a
 * file whose size or modification time changed since Load, and links to the file or its folder are
 * refused at load and at save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "ini/ini.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace herald::ini {
namespace {

namespace fs = std::filesystem;

// An eqclient.ini as the game and a few hand edits leave it: a byte-order
// mark, CR LF line ends, comments, blank lines, odd spacing, a repeated key,
// a section header in capitals and a last line without a line end.
constexpr std::string_view kClientIni =
    "\xEF\xBB\xBF[Defaults]\r\n"
    "; particle settings\r\n"
    "SpellParticleDensity = 0.500000  \r\n"
    "EnvironmentParticleDensity=1.000000\r\n"
    "ActorParticleDensity=\t0.250000\r\n"
    "\r\n"
    "[OPTIONS]\r\n"
    "# hand edited\r\n"
    "  maxfps\t=  60\t\r\n"
    "MaxBGFPS=20\r\n"
    "MaxFPS=144\r\n"
    "ClipPlane=30 ; far\r\n"
    "ActorClipPlane=25\r\n"
    "[VideoMode]\r\n"
    "Width=1920";

// Members initialize in declaration order, so dir exists before path is written into it.
class IniFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const fs::path path = dir.Write("eqclient.ini", kClientIni);
  const fs::path backup = dir / "eqclient.ini.herald-backup";

  // Lists every folder entry, showing that no temporary file survives a save.
  std::vector<std::string> names() const { return testing::EntryNames(dir.Path()); }
};

TEST_F(IniFile, ARealLookingFileComesBackByteForByteExceptTheChangedValues) {
  auto file = Load(path);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->Bytes(), kClientIni);
  // maxfps and MaxFPS under OPTIONS count as one key repeated, reported in lower case.
  EXPECT_EQ(file->Duplicates(), std::vector<std::string>{"options.maxfps"});
  // Options reaches the OPTIONS header and MaxFPS the first, lower-case maxfps line, because
  // matching ignores case.
  ASSERT_TRUE(file->Set("Options", "MaxFPS", "90"));
  ASSERT_TRUE(file->Set("Defaults", "SpellParticleDensity", "0.250000"));
  // Width has no line end, and setting it must not add one.
  ASSERT_TRUE(file->Set("VideoMode", "Width", "2560"));
  ASSERT_TRUE(file->Save()) << "saved";
  EXPECT_FALSE(file->Dirty());

  std::string want(kClientIni);
  want = ReplaceAll(want, "= 0.500000  \r\n", "= 0.250000  \r\n");
  want = ReplaceAll(want, "maxfps\t=  60\t\r\n", "maxfps\t=  90\t\r\n");
  want = ReplaceAll(want, "Width=1920", "Width=2560");
  EXPECT_EQ(dir.Read("eqclient.ini"), want);
  // The backup holds the bytes as loaded, byte-order mark included.
  EXPECT_EQ(dir.Read("eqclient.ini.herald-backup"), kClientIni);
  EXPECT_EQ(names(), (std::vector<std::string>{"eqclient.ini", "eqclient.ini.herald-backup"}))
      << "no temporary file is left";
}

#ifndef _WIN32
// The saved file keeps who may read it: the game, other tools, other users.
TEST_F(IniFile, ASaveKeepsTheFilesPermissions) {
  for (fs::perms mode : {fs::perms(0644), fs::perms(0664), fs::perms(0600)}) {
    fs::permissions(path, mode);
    auto file = Load(path);
    // The value written differs per mode (0644 writes 420), so each pass really saves.
    ASSERT_TRUE(file->Set("Options", "MaxBGFPS", std::to_string(static_cast<int>(mode))));
    ASSERT_TRUE(file->Save());
    EXPECT_EQ(fs::status(path).permissions(), mode) << std::oct << static_cast<int>(mode);
  }
}
#endif

TEST_F(IniFile, OnlyTheFirstSaveMakesTheBackup) {
  auto file = Load(path);
  ASSERT_TRUE(file->Save());
  EXPECT_FALSE(fs::exists(backup)) << "nothing changed, nothing written";

  ASSERT_TRUE(file->Set("Options", "MaxBGFPS", "30"));
  ASSERT_TRUE(file->Save());
  const std::string afterFirst = dir.Read("eqclient.ini");
  ASSERT_TRUE(file->Set("Options", "MaxBGFPS", "40")) << "the same File saves again";
  ASSERT_TRUE(file->Save());
  auto reloaded = Load(path);
  ASSERT_TRUE(reloaded->Set("Options", "MaxBGFPS", "50"));
  ASSERT_TRUE(reloaded->Save());
  EXPECT_EQ(Load(path)->Get("Options", "MaxBGFPS"), "50");
  // The backup from the first save survives later saves, including one from a freshly loaded File.
  EXPECT_EQ(dir.Read("eqclient.ini.herald-backup"), kClientIni);
  EXPECT_NE(afterFirst, kClientIni);
}

TEST_F(IniFile, AFileChangedSinceLoadIsNotOverwritten) {
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"rewritten with another size", [&] { dir.Write("eqclient.ini", "[Options]\nMaxFPS=30\n"); }},
      {"touched",
       [&] {
         // An hour back changes only the modification time, not the size, so the check must
         // compare times as well.
         ASSERT_TRUE(
             platform::SetModTime(path, std::chrono::system_clock::now() - std::chrono::hours(1)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("eqclient.ini", kClientIni);
    auto file = Load(path);
    ASSERT_TRUE(file->Set("Options", "MaxFPS", "100"));
    c.change();
    const std::string theirs = dir.Read("eqclient.ini");
    auto st = file->Save();
    ASSERT_FALSE(st);
    EXPECT_TRUE(Is(st.error(), ErrChangedSinceLoad));
    EXPECT_EQ(st.error().Text(),
              "eqclient.ini changed on disk while it was being saved. Apply again.");
    // The other writer's content stays, and neither a backup nor a temporary file is created.
    EXPECT_EQ(dir.Read("eqclient.ini"), theirs);
    EXPECT_EQ(names(), std::vector<std::string>{"eqclient.ini"});
  }
}

TEST_F(IniFile, LoadFailuresKeepTheirCause) {
  auto missing = Load(dir / "absent.ini");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotExist(missing.error())) << missing.error().Text();
  // A UTF-16 mark makes Load fail with the same sentinel Parse uses.
  dir.Write("utf16.ini", std::string_view("\xFF\xFE[\0", 4));
  EXPECT_TRUE(Is(Load(dir / "utf16.ini").error(), ErrUnsupportedEncoding));
}

TEST_F(IniFile, LinksAreRefusedAndLeftAsTheyAre) {
  const fs::path real = dir.Write("real/eqclient.ini", kClientIni);
  struct Case {
    const char* name;
    bool folder;  // the client folder is the link, else the file
  } cases[] = {{"the file", false}, {"its folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = c.folder ? dir / "linked" : dir / "linked.ini";
    auto why = c.folder ? testing::MakeDirLink(real.parent_path(), link)
                        : testing::MakeFileLink(real, link);
    // The link helpers return a reason when no link could be made, and the test is then skipped
    // rather than failed.
    if (why) GTEST_SKIP() << *why;
    const fs::path target = c.folder ? link / "eqclient.ini" : link;
    auto file = Load(target);
    ASSERT_FALSE(file);
    EXPECT_TRUE(Is(file.error(), ErrReparsePoint));
    EXPECT_EQ(
        file.error().Text(),
        "eqclient.ini or its folder is a link. The launcher does not change files through links.");
    EXPECT_EQ(dir.Read("real/eqclient.ini"), kClientIni);
  }
}

TEST_F(IniFile, AFileReplacedByALinkAfterLoadIsNotSaved) {
  const fs::path real = dir.Write("real/eqclient.ini", kClientIni);
  auto file = Load(path);
  ASSERT_TRUE(file->Set("Options", "MaxFPS", "100"));
  // The file becomes a link only after Load, so Save must check again instead of trusting the
  // load-time check.
  fs::remove(path);
  if (auto why = testing::MakeFileLink(real, path)) GTEST_SKIP() << *why;
  auto st = file->Save();
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), ErrReparsePoint));
  // The refused save leaves the link itself in place.
  EXPECT_TRUE(platform::Lstat(path)->isLink);
  EXPECT_EQ(dir.Read("real/eqclient.ini"), kClientIni);
}

}  // namespace
}  // namespace herald::ini
