// The path rules of LaunchWith, with a start that only records the command.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A launcher whose start records the command and answers with this test
// process's own pid (a live process, so the ref gets a real handle).
struct RecordingLauncher {
  std::optional<Command> started;
  Launcher launcher{.Exec = [this](const Command& c) -> Result<std::int64_t> {
    started = c;
    return platform::CurrentProcessID();
  }};
};

// A client folder "client" with eqgame.exe, beside a file outside it.
class LaunchWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.Write("client/eqgame.exe", "MZ");
    tmp_.Write("outside/eqgame.exe", "MZ");
    tmp_.Write("x", "MZ");
    fs::create_directories(tmp_ / "client" / "folder.exe");
    root_ = fs::canonical(tmp_ / "client");
  }
  // Makes a symbolic link, or skips where the system refuses them.
  void link(const fs::path& target, const fs::path& at) {
    std::error_code ec;
    if (fs::is_directory(target)) {
      fs::create_directory_symlink(target, at, ec);
    } else {
      fs::create_symlink(target, at, ec);
    }
    if (ec) GTEST_SKIP() << "symbolic links unavailable: " << ec.message();
  }

  TempDir tmp_;
  fs::path root_;
};

TEST_F(LaunchWithTest, StartsTheResolvedExecutableInTheCanonicalFolder) {
  link(tmp_ / "client", tmp_ / "linked");
  const std::string sep(1, fs::path::preferred_separator);
  for (const std::string& root : {PathText(root_), PathText(root_) + sep, "  " + PathText(root_),
                                  PathText(tmp_ / "linked"), PathText(tmp_ / "linked") + sep}) {
    SCOPED_TRACE(root);
    RecordingLauncher r;
    auto proc = r.launcher.LaunchWith(root, " eqgame.exe ", {.ProfileID = "p", .BoxIndex = 3});
    ASSERT_TRUE(proc) << proc.error().Text();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.started->Program, root_ / "eqgame.exe");
    EXPECT_EQ(r.started->Args, std::vector<std::string>{"patchme"});
    EXPECT_EQ(r.started->WorkingDir, root_);
    EXPECT_EQ(r.started->CreationFlags, 0x208u);
    EXPECT_EQ(proc->PID, platform::CurrentProcessID());
    EXPECT_EQ(proc->Ref.PID, proc->PID);
    EXPECT_EQ(proc->Ref.StartedAt, proc->StartedAt);
    EXPECT_FALSE(IsZero(proc->StartedAt));
    EXPECT_TRUE(ProcessRefAlive(proc->Ref));
  }
}

TEST_F(LaunchWithTest, RefusesWhatIsNotTheClientsOwnExecutable) {
  const std::string sep(1, fs::path::preferred_separator);
  struct Case {
    std::string root;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"", "eqgame.exe", "launch: client root must not be empty"},
      {"  ", "eqgame.exe", "launch: client root must not be empty"},
      {PathText(root_ / "eqgame.exe"), "eqgame.exe", "launch: client root is not a directory"},
      {PathText(root_), " ", "launch: executable name must not be empty"},
      {PathText(root_), "missing.exe", "launch: executable does not exist"},
      {PathText(root_), "folder.exe", "launch: executable is not a regular file"},
      {PathText(root_), ".." + sep + "x", "launch: executable must be inside the client root"},
      {PathText(root_), "../x", "launch: executable must be inside the client root"},
      {PathText(root_), ".." + sep + "outside" + sep + "eqgame.exe",
       "launch: executable must be inside the client root"},
      {PathText(root_), PathText(tmp_ / "x"), "launch: executable must be inside the client root"},
      {PathText(root_), "..", "launch: executable must be inside the client root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " | " + c.name);
    RecordingLauncher r;
    auto proc = r.launcher.LaunchWith(c.root, c.name, {});
    ASSERT_FALSE(proc);
    EXPECT_EQ(proc.error().Text(), c.want);
    EXPECT_FALSE(r.started) << "nothing may start";
  }
}

TEST_F(LaunchWithTest, MissingRootReadsAsALaunchError) {
  RecordingLauncher r;
  auto proc = r.launcher.LaunchWith(PathText(tmp_ / "nowhere"), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_TRUE(proc.error().Text().starts_with("launch: ")) << proc.error().Text();
  EXPECT_FALSE(r.started);
}

TEST_F(LaunchWithTest, RefusesAnExecutableLinkedToAFileOutsideTheFolder) {
  fs::remove(root_ / "eqgame.exe");
  link(tmp_ / "outside" / "eqgame.exe", root_ / "eqgame.exe");
  RecordingLauncher r;
  auto proc = r.launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(), "launch: executable must be inside the client root");
  EXPECT_FALSE(r.started);
}

TEST_F(LaunchWithTest, ADanglingExecutableLinkDoesNotExist) {
  fs::remove(root_ / "eqgame.exe");
  link(root_ / "gone.exe", root_ / "eqgame.exe");
  RecordingLauncher r;
  auto proc = r.launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(), "launch: executable does not exist");
}

TEST_F(LaunchWithTest, AFailedStartIsWrappedAndRegistersNothing) {
  Launcher launcher{
      .Exec = [](const Command&) -> Result<std::int64_t> { return Error("no such program"); }};
  auto proc = launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(), "launch: start: no such program");
}

TEST(ProcessRefTest, RefsWithoutAProcessOrHandle) {
  EXPECT_FALSE(ProcessRefAlive({.PID = 0}));
  EXPECT_FALSE(ProcessRefAlive({.PID = -4}));
  EXPECT_FALSE(DefaultProcessAlive(0));
  EXPECT_FALSE(DefaultProcessAlive(-1));
  EXPECT_TRUE(DefaultProcessAlive(platform::CurrentProcessID()));
  // Nothing to wait on counts as ended, at once.
  EXPECT_TRUE(WaitProcessRef({.PID = 0}, std::chrono::milliseconds(0)));
  EXPECT_TRUE(WaitProcessRef({.PID = 999'999'999}, std::chrono::milliseconds(0)));
}

TEST(ProcessRefTest, AZeroTimeoutWaitsOneMillisecond) {
  const ProcessRef self = CaptureProcessRef(platform::CurrentProcessID(), {});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitProcessRef(self, std::chrono::milliseconds(0)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
  EXPECT_TRUE(ProcessRefAlive(self));
}

TEST(PositionerTest, RefusesAnInvalidPid) {
  auto status = DefaultWindowPositioner()->Position(Context::Background(), {.PID = 0}, 2, 30,
                                                    std::chrono::seconds(5));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: invalid pid 0");
}

TEST(PositionerTest, AProcessWithoutAHandleCountsAsExited) {
  auto status = DefaultWindowPositioner()->Position(Context::Background(), {.PID = 999'999'999}, 2,
                                                    30, std::chrono::seconds(5));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: process exited before window appeared");
}

TEST(FindEqgameProcessesTest, WalksWithoutError) {
  // Other eqgame.exe processes may run on this machine; none of them is us.
  auto pids = FindEqgameProcesses();
  ASSERT_TRUE(pids) << pids.error().Text();
  EXPECT_EQ(std::count(pids->begin(), pids->end(), platform::CurrentProcessID()), 0);
}

}  // namespace
}  // namespace herald::launch
