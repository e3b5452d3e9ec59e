// A placement over a file another program holds with no sharing: the
// failure is an in-use failure whose detail names that program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "patch/engine_fixture.h"
#include "patch/in_use.h"
#include "patch/patch.h"
#include "patch/patch_fixture.h"
#include "patch/place.h"
#include "platform/file_holders.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

using namespace std::chrono_literals;
using testing::countTemps;
using testing::hashOf;

constexpr const char* kHoldEnv = "HERALD_TEST_HOLD_FILE";
constexpr const char* kInUseSentence =
    "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
    "Close it and try again.";

// Not a test of its own: HeldFile runs this test binary with only this case
// selected, and here it opens the file named by kHoldEnv with no sharing and
// keeps it until it is ended.
TEST(InUseHelper, DISABLED_HoldFileWithoutSharing) {
  const char* path = std::getenv(kHoldEnv);
  if (path == nullptr) GTEST_SKIP() << "runs only as the holder of another test";
  HANDLE h = ::CreateFileW(platform::Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::printf("held\n");
  std::fflush(stdout);
  ::Sleep(60'000);
}

std::string thisProgram() {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return platform::Narrow(std::wstring(buffer, n));
}

// Another process holding `path` open with no sharing while it lives.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path)
      : child_(thisProgram(),
               {"--gtest_filter=InUseHelper.DISABLED_HoldFileWithoutSharing",
                "--gtest_also_run_disabled_tests"},
               {{kHoldEnv, platform::Narrow(path.wstring())}}) {
    while (auto line = child_.ReadLine(20s)) {
      if (*line == "held") {
        held_ = true;
        break;
      }
    }
  }
  bool Held() const { return held_; }
  long Pid() const { return child_.Pid(); }

 private:
  herald::testing::ChildProcess child_;
  bool held_ = false;
};

TEST(InUse, APlacementOverAHeldFileFailsAsInUseNamingTheHolder) {
  herald::testing::TempDir dir;
  const fs::path source = dir.Write("cache/payload", "new content");
  const fs::path dest = dir.Write("client/eqgame.dat", "old content");
  HeldFile holder(dest);
  ASSERT_TRUE(holder.Held());

  const Status st = placeFromCache(source, dest, hashOf("new content"), 11);
  ASSERT_FALSE(st);
  EXPECT_TRUE(platform::IsInUse(st.error())) << st.error().Text();
  EXPECT_EQ(UserMessage(st), kInUseSentence) << st.error().Text();
  EXPECT_EQ(countTemps(dir.Path()), 0);

  auto holders = platform::FileHolders(dest);
  if (!holders || holders->empty()) {
    GTEST_SKIP() << "the Restart Manager names no holder here (under wine it is a stub): "
                 << (holders ? "empty list" : holders.error().Text());
  }
  const std::string pid = "(pid " + std::to_string(holder.Pid()) + ")";
  EXPECT_NE(st.error().Text().find("; in use by "), std::string::npos) << st.error().Text();
  EXPECT_NE(st.error().Text().find(pid), std::string::npos) << st.error().Text();

  const Error shared = platform::SystemError("open", dest, ERROR_SHARING_VIOLATION);
  const Error named = nameHolders(shared, dest);
  EXPECT_NE(named.Text().find(pid), std::string::npos) << named.Text();
  EXPECT_EQ(UserMessage(named), kInUseSentence);
}

class InUseApply : public testing::EngineFixture {};

// A game file another program holds fails its placement and then the final
// check: the player reads of it once, with the in-use sentence.
TEST_F(InUseApply, AHeldFileIsListedOnceAmongTheFailures) {
  publish(testing::Release::WithMandatory());
  client.Write("dinput8.dll", "the player's old copy");
  auto p = planPublished();
  ASSERT_TRUE(p) << p.error().Text();
  HeldFile holder(client / "dinput8.dll");
  ASSERT_TRUE(holder.Held());
  auto r = engine.Apply(Context::Background(), *p, {});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->Verified);
  std::vector<std::string> failed;
  for (const Failure& f : r->Failed) failed.push_back(f.Path);
  EXPECT_EQ(failed, std::vector<std::string>{"dinput8.dll"});
  ASSERT_FALSE(r->Failed.empty());
  EXPECT_EQ(r->Failed[0].Message, kInUseSentence) << r->Failed[0].Detail;
}

}  // namespace
}  // namespace herald::patch
