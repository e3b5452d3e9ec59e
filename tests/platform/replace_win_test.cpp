// Windows: replacing a file that someone reads, and the system's error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

using namespace std::chrono_literals;

HANDLE openForReading(const fs::path& path, DWORD share) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An atomic replacement while the target is open for reading: by the
// launcher itself (which shares deletion) or by a program that does not share
// deletion, for a moment (the replacement waits it out), and by one that
// keeps it (an in-use failure that leaves the old content and no temporary
// file).
TEST(AtomicReplace, ToleratesAReaderOfTheTarget) {
  struct Case {
    const char* what;
    DWORD share;
    std::chrono::milliseconds held;  // 0: until the replacement has answered
    bool replaced;
  };
  const Case cases[] = {
      {"the launcher's own read", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 150ms,
       true},
      {"a brief read without delete sharing", FILE_SHARE_READ, 150ms, true},
      {"a read that does not end", FILE_SHARE_READ, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path target = dir.Write("manifests/live.json", "old");
    HANDLE reader = openForReading(target, c.share);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << ::GetLastError();
    std::thread closer;
    if (c.held > 0ms) {
      closer = std::thread([reader, held = c.held] {
        std::this_thread::sleep_for(held);
        ::CloseHandle(reader);
      });
    }
    const Status st = WriteFileAtomic(target, "new");
    if (closer.joinable()) {
      closer.join();
    } else {
      ::CloseHandle(reader);
    }
    if (c.replaced) {
      EXPECT_TRUE(st) << st.error().Text();
      EXPECT_EQ(dir.Read("manifests/live.json"), "new");
    } else {
      ASSERT_FALSE(st);
      EXPECT_TRUE(IsInUse(st.error())) << st.error().Text();
      EXPECT_EQ(dir.Read("manifests/live.json"), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "manifests"), fs::directory_iterator()),
              1);
  }
}

// System texts name what they are about with inserts ("%1"), which are never
// left in a message.
TEST(SystemErrors, FillTheirInsertsWithTheFileTheyAreAbout) {
  testing::TempDir dir;
  const fs::path notAProgram = dir.Write("eqgame.exe", "not a program");
  std::wstring commandLine = L"\"" + notAProgram.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_FALSE(::CreateProcessW(notAProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &info));
  const Error started = LastSystemError("start", notAProgram);
  EXPECT_EQ(started.Text().find('%'), std::string::npos) << started.Text();
  EXPECT_TRUE(started.Text().starts_with("start " + PathText(notAProgram) + ": "))
      << started.Text();
  EXPECT_NE(started.Text().find("eqgame.exe", PathText(notAProgram).size() + 7), std::string::npos)
      << "the text names the program: " << started.Text();

  // The code Windows gives for a file that is no program, whose text is
  // "%1 is not a valid Win32 application." there.
  const fs::path game = fs::path(L"C:\\Games\\RoF2\\eqgame.exe");
  const Error badFormat = SystemError("start", game, ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(badFormat.Text().find('%'), std::string::npos) << badFormat.Text();
  EXPECT_NE(badFormat.Text().find("eqgame.exe", PathText(game).size() + 7), std::string::npos)
      << badFormat.Text();
  const Error noFile = SystemError("start", {}, ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(noFile.Text().find('%'), std::string::npos) << noFile.Text();
}

}  // namespace
}  // namespace herald::platform
