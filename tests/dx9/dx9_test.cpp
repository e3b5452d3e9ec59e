#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dx9/dx9.h"
#include "support/temp_dir.h"

namespace herald::dx9 {
namespace {

namespace fs = std::filesystem;

TEST(Checker, NeedsBothRuntimeFilesAsRegularFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below the Windows directory; "/" ends a folder
    bool want;
  } cases[] = {
      {"both present", {"SysWOW64/d3dx9_35.dll", "SysWOW64/d3dx9_43.dll"}, true},
      {"d3dx9_35 missing", {"SysWOW64/d3dx9_43.dll"}, false},
      {"d3dx9_43 missing", {"SysWOW64/d3dx9_35.dll"}, false},
      {"no SysWOW64", {"System32/d3dx9_35.dll", "System32/d3dx9_43.dll"}, false},
      {"a folder in place of a file", {"SysWOW64/d3dx9_35.dll", "SysWOW64/d3dx9_43.dll/"}, false},
      {"names in another letter case (a Wine prefix)",
       {"syswow64/D3DX9_35.DLL", "syswow64/d3dx9_43.dll"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const std::string& file : c.files) {
      if (file.ends_with('/')) {
        fs::create_directories(dir / file);
      } else {
        dir.Write(file, "MZ");
      }
    }
    auto present = Checker{PathText(dir.Path())}.Check();
    ASSERT_TRUE(present) << present.error().Text();
    EXPECT_EQ(*present, c.want);
  }
}

TEST(Checker, AnEmptyWinDirMeansTheWINDIRVariable) {
  testing::TempDir dir;
  dir.Write("SysWOW64/d3dx9_35.dll", "MZ");
  dir.Write("SysWOW64/d3dx9_43.dll", "MZ");
  testing::ScopedEnv windir("WINDIR", PathText(dir.Path()).c_str());
  EXPECT_EQ(Checker{}.Check().value(), true);
  testing::ScopedEnv other("WINDIR", PathText(dir / "nowhere").c_str());
  EXPECT_EQ(Checker{}.Check().value(), false);
  EXPECT_EQ(Checker{PathText(dir.Path())}.Check().value(), true) << "a given WinDir wins";
}

}  // namespace
}  // namespace herald::dx9
