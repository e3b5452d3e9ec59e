// Starting a stand-in for the game on Windows (under wine in the cross
// build), finding it, placing its window and telling when it has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Polls `done` for up to ten seconds (a first start under wine is slow).
template <class F>
bool eventually(F done) {
  // 1000 rounds of 10 ms make the ten seconds, and done is checked once more after the last sleep.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Ends the process with exit code 1. A pid that cannot be opened is ignored, as when the process
// has already gone.
void terminate(std::int64_t pid) {
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    ::TerminateProcess(h, 1);
    ::CloseHandle(h);
  }
}

// A client folder whose eqgame.exe is the stand-in game.
class StandInGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "client");
    fs::copy_file(HERALD_STAND_IN_GAME, tmp_ / "client" / "eqgame.exe");
    root_ = fs::canonical(tmp_ / "client");
  }
  // The lines the stand-in wrote when it started.
  std::vector<std::string> report() const {
    // A missing report gives no lines, so pollers keep waiting instead of failing.
    auto text = platform::ReadFile(root_ / "started.txt");
    std::vector<std::string> lines;
    if (!text) return lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir tmp_;
  fs::path root_;
};

TEST_F(StandInGameTest, StartsFindsPlacesAndOutlivesTheGame) {
  auto proc = LaunchWith(PathText(root_) + "\\", "eqgame.exe", {});
  ASSERT_TRUE(proc) << proc.error().Text();
  ASSERT_TRUE(eventually([&] { return report().size() == 3; })) << "the stand-in did not start";
  const auto lines = report();
  EXPECT_TRUE(lines[0].ends_with(" patchme")) << lines[0];
  // The comparison ignores ASCII case, since the working folder may come back in different letter
  // case.
  EXPECT_TRUE(EqualFoldASCII(lines[1], PathText(root_))) << lines[1];
  EXPECT_TRUE(ProcessRefAlive(proc->Ref));
  EXPECT_TRUE(DefaultProcessAlive(proc->PID));
  auto pids = FindEqgameProcesses();
  ASSERT_TRUE(pids) << pids.error().Text();
  EXPECT_NE(std::find(pids->begin(), pids->end(), proc->PID), pids->end());

  // The third line is the window handle as a decimal number; 0 means the window could not be
  // created.
  const auto window = reinterpret_cast<HWND>(std::stoull(lines[2]));
  if (window == nullptr) {
    ADD_FAILURE() << "the stand-in could not make a window";
  } else {
    RECT before{};
    ASSERT_TRUE(::GetWindowRect(window, &before));
    // Position must move the window's corner to (60, 60), the values checked below, while leaving
    // its width and height unchanged.
    auto placed = DefaultWindowPositioner()->Position(Context::Background(), proc->Ref, 2, 30, 5s);
    ASSERT_TRUE(placed) << placed.error().Text();
    RECT after{};
    ASSERT_TRUE(::GetWindowRect(window, &after));
    EXPECT_EQ(after.left, 60);
    EXPECT_EQ(after.top, 60);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  }

  // Once the process is terminated, the ref must see its end within five seconds and the pid must
  // stop reading as alive.
  terminate(proc->PID);
  EXPECT_TRUE(WaitProcessRef(proc->Ref, 5s));
  EXPECT_FALSE(ProcessRefAlive(proc->Ref));
  EXPECT_FALSE(DefaultProcessAlive(proc->PID));
}

TEST_F(StandInGameTest, FindsTheGameNamedInCapitals) {
  // Going through a temporary name leaves only EQGAME.EXE in the folder, even where file names
  // ignore case.
  fs::copy_file(root_ / "eqgame.exe", root_ / "EQGAME.EXE.tmp");
  fs::remove(root_ / "eqgame.exe");
  fs::rename(root_ / "EQGAME.EXE.tmp", root_ / "EQGAME.EXE");
  auto pid =
      DefaultExec({.Program = root_ / "EQGAME.EXE", .Args = {"patchme"}, .WorkingDir = root_});
  ASSERT_TRUE(pid) << pid.error().Text();
  // The ref is captured right after the start so it can follow the process to its end.
  const ProcessRef ref = CaptureProcessRef(*pid, std::chrono::system_clock::now());
  ASSERT_TRUE(eventually([&] { return report().size() == 3; })) << "the stand-in did not start";
  auto pids = FindEqgameProcesses();
  ASSERT_TRUE(pids) << pids.error().Text();
  EXPECT_NE(std::find(pids->begin(), pids->end(), *pid), pids->end());
  terminate(*pid);
  EXPECT_TRUE(WaitProcessRef(ref, 5s));
}

TEST_F(StandInGameTest, AGameEndingWithTheStillActiveCodeHasEnded) {
  // Exit code 259 reads as "still running" to a test that only asks for the
  // exit code; the registered handle is signalled all the same.
  auto pid =
      DefaultExec({.Program = root_ / "eqgame.exe", .Args = {"exit259"}, .WorkingDir = root_});
  ASSERT_TRUE(pid) << pid.error().Text();
  const ProcessRef ref = CaptureProcessRef(*pid, std::chrono::system_clock::now());
  // A separate SYNCHRONIZE handle waits for the real exit without relying on the ref under test.
  HANDLE own = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*pid));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(::WaitForSingleObject(own, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(DefaultProcessAlive(*pid)) << "the exit code alone reads as running";
  EXPECT_FALSE(ProcessRefAlive(ref));
  EXPECT_TRUE(WaitProcessRef(ref, 0ms));
  ::CloseHandle(own);
}

TEST_F(StandInGameTest, AGameThatEndsBeforeShowingAWindowEndsThePlacement) {
  auto pid =
      DefaultExec({.Program = root_ / "eqgame.exe", .Args = {"exit259"}, .WorkingDir = root_});
  ASSERT_TRUE(pid) << pid.error().Text();
  const ProcessRef ref = CaptureProcessRef(*pid, std::chrono::system_clock::now());
  const auto begin = std::chrono::steady_clock::now();
  auto placed = DefaultWindowPositioner()->Position(Context::Background(), ref, 1, 30, 20s);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().Text(), "launch: process exited before window appeared");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

}  // namespace
}  // namespace herald::launch
