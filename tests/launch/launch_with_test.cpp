// The path rules of LaunchWith, with a start that only records the command.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A launcher whose start records the command and answers with this test
// process's own pid (a live process, so the ref gets a real handle).
struct RecordingLauncher {
  // Left empty when Exec is never called; the refusal tests check exactly that.
  std::optional<Command> started;
  // The lambda captures this, so a copied or moved RecordingLauncher would record into the
  // original's field; each test builds one in place.
  Launcher launcher{.Exec = [this](const Command& c) -> Result<std::int64_t> {
    started = c;
    return platform::CurrentProcessID();
  }};
};

// A client folder "client" with eqgame.exe, beside a file outside it.
class LaunchWithTest : public ::testing::Test {
 protected:
  // The two copies of eqgame.exe outside the folder and the file x next to it are targets that
  // escaping names try to reach.
  void SetUp() override {
    tmp_.Write("client/eqgame.exe", "MZ");
    tmp_.Write("outside/eqgame.exe", "MZ");
    tmp_.Write("x", "MZ");
    // A directory with an executable's name, for the not-a-file refusal.
    fs::create_directories(tmp_ / "client" / "folder.exe");
    // Canonical, so expected paths compare equal even when the temporary folder itself is reached
    // through a link.
    root_ = fs::canonical(tmp_ / "client");
  }
  // Makes a symbolic link; false where the system refuses them.
  static bool link(const fs::path& target, const fs::path& at) {
    // The error_code overloads make a refused link return false instead of throwing.
    std::error_code ec;
    // Directory links need their own call on systems that tell the two kinds apart.
    if (fs::is_directory(target)) {
      fs::create_directory_symlink(target, at, ec);
    } else {
      fs::create_symlink(target, at, ec);
    }
    // Some systems (wine) make links that the file API does not follow.
    return !ec && (!fs::exists(target) || platform::Stat(at).has_value());
  }

  TempDir tmp_;
  fs::path root_;
};

// Checks that every spelling of the same folder starts the same canonical program in the canonical
// working folder, with fixed arguments and flags, and returns a live ref to the started process.
TEST_F(LaunchWithTest, StartsTheResolvedExecutableInTheCanonicalFolder) {
  // The native separator, so a trailing separator is tested in the platform's own form.
  const std::string sep(1, fs::path::preferred_separator);
  // The canonical path, the same with a trailing separator, and the same with leading spaces.
  std::vector<std::string> roots{PathText(root_), PathText(root_) + sep, "  " + PathText(root_)};
  // Spellings through a link are added only where links work.
  if (link(tmp_ / "client", tmp_ / "linked")) {
    roots.push_back(PathText(tmp_ / "linked"));
    roots.push_back(PathText(tmp_ / "linked") + sep);
  }
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    // A fresh recorder each round, so started reflects only this call.
    RecordingLauncher r;
    // The name is padded with spaces, and the expected Program has none, so both root and name are
    // trimmed.
    auto proc = r.launcher.LaunchWith(root, " eqgame.exe ", {.ProfileID = "p", .BoxIndex = 3});
    ASSERT_TRUE(proc) << proc.error().Text();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.started->Program, root_ / "eqgame.exe");
    // The arguments are the same whatever profile and box index are passed.
    EXPECT_EQ(r.started->Args, std::vector<std::string>{"patchme"});
    EXPECT_EQ(r.started->WorkingDir, root_);
    EXPECT_EQ(r.started->CreationFlags, 0x208u);
    EXPECT_EQ(proc->PID, platform::CurrentProcessID());
    // The ref carries the same pid and start time as the result, and that time is set.
    EXPECT_EQ(proc->Ref.PID, proc->PID);
    EXPECT_EQ(proc->Ref.StartedAt, proc->StartedAt);
    EXPECT_FALSE(IsZero(proc->StartedAt));
    // The ref is alive because the recorded start answered with this test's own pid.
    EXPECT_TRUE(ProcessRefAlive(proc->Ref));
  }
}

// Each bad root or name must fail with its exact message before Exec runs.
TEST_F(LaunchWithTest, RefusesWhatIsNotTheClientsOwnExecutable) {
  const std::string sep(1, fs::path::preferred_separator);
  struct Case {
    std::string root;
    std::string name;
    std::string want;
  };
  // Blank roots, a root that is a file, a blank name, a missing or directory program, and names
  // that leave the folder by native or forward separators, by an absolute path or by "..".
  const Case cases[] = {
      {"", "eqgame.exe", "Choose your EverQuest client folder in the Armory first."},
      {"  ", "eqgame.exe", "Choose your EverQuest client folder in the Armory first."},
      {PathText(root_ / "eqgame.exe"), "eqgame.exe",
       "The client folder is not a folder. Choose it again in the Armory."},
      {PathText(root_), " ", "launch: executable name must not be empty"},
      {PathText(root_), "missing.exe",
       "The game program is missing from the client folder. Patch the client, then play."},
      {PathText(root_), "folder.exe",
       "The game program in the client folder is not a file. Patch the client, then play."},
      {PathText(root_), ".." + sep + "x", "The game program must be inside the client folder."},
      {PathText(root_), "../x", "The game program must be inside the client folder."},
      {PathText(root_), ".." + sep + "outside" + sep + "eqgame.exe",
       "The game program must be inside the client folder."},
      {PathText(root_), PathText(tmp_ / "x"), "The game program must be inside the client folder."},
      {PathText(root_), "..", "The game program must be inside the client folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " | " + c.name);
    RecordingLauncher r;
    // No options are needed because every refusal comes before the start.
    auto proc = r.launcher.LaunchWith(c.root, c.name, {});
    ASSERT_FALSE(proc);
    EXPECT_EQ(proc.error().Text(), c.want);
    EXPECT_FALSE(r.started) << "nothing may start";
  }
}

// A root that is not blank but does not exist gets its own message, distinct from a folder never
// chosen.
TEST_F(LaunchWithTest, MissingRootReadsAsAPlayerSentence) {
  RecordingLauncher r;
  auto proc = r.launcher.LaunchWith(PathText(tmp_ / "nowhere"), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(),
            "The client folder no longer exists. Choose it again in the Armory.");
  EXPECT_FALSE(r.started);
}

TEST_F(LaunchWithTest, RefusesAnExecutableLinkedToAFileOutsideTheFolder) {
  // The real program is removed so the link can take its name.
  fs::remove(root_ / "eqgame.exe");
  // Containment is judged on where the link resolves, not on the name inside the folder.
  if (!link(tmp_ / "outside" / "eqgame.exe", root_ / "eqgame.exe")) {
    GTEST_SKIP() << "symbolic links unavailable";
  }
  RecordingLauncher r;
  auto proc = r.launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(), "The game program must be inside the client folder.");
  EXPECT_FALSE(r.started);
}

TEST_F(LaunchWithTest, ADanglingExecutableLinkDoesNotExist) {
  fs::remove(root_ / "eqgame.exe");
  // gone.exe is never created; link() still succeeds because its target does not exist.
  if (!link(root_ / "gone.exe", root_ / "eqgame.exe")) GTEST_SKIP() << "symbolic links unavailable";
  RecordingLauncher r;
  // A dangling link is reported as a missing program, not as a path outside the folder.
  auto proc = r.launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().Text(),
            "The game program is missing from the client folder. Patch the client, then play.");
}

TEST_F(LaunchWithTest, AFailedStartIsWrappedAndRegistersNothing) {
  // A Launcher built directly, whose start always fails.
  Launcher launcher{
      .Exec = [](const Command&) -> Result<std::int64_t> { return Error("no such program"); }};
  auto proc = launcher.LaunchWith(PathText(root_), "eqgame.exe", {});
  ASSERT_FALSE(proc);
  // The start error's own text follows a fixed player-facing prefix.
  EXPECT_EQ(proc.error().Text(), "The game could not be started: no such program");
}

TEST(ProcessRefTest, RefsWithoutAProcessOrHandle) {
  // Zero and negative pids are never alive.
  EXPECT_FALSE(ProcessRefAlive({.PID = 0}));
  EXPECT_FALSE(ProcessRefAlive({.PID = -4}));
  EXPECT_FALSE(DefaultProcessAlive(0));
  EXPECT_FALSE(DefaultProcessAlive(-1));
  EXPECT_TRUE(DefaultProcessAlive(platform::CurrentProcessID()));
  // Nothing to wait on counts as ended, at once.
  EXPECT_TRUE(WaitProcessRef({.PID = 0}, std::chrono::milliseconds(0)));
  // A pid with no process behind it is treated as ended at once.
  EXPECT_TRUE(WaitProcessRef({.PID = 999'999'999}, std::chrono::milliseconds(0)));
}

TEST(ProcessRefTest, AZeroTimeoutWaitsOneMillisecond) {
  // Captured with a default start time.
  const ProcessRef self = CaptureProcessRef(platform::CurrentProcessID(), {});
  const auto start = std::chrono::steady_clock::now();
  // A live process with a zero timeout still waits at least one millisecond, then reports not
  // ended.
  EXPECT_FALSE(WaitProcessRef(self, std::chrono::milliseconds(0)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
  EXPECT_TRUE(ProcessRefAlive(self));
}

TEST(PositionerTest, RefusesAnInvalidPid) {
  // Pid 0 is rejected before any window search, so the other arguments do not matter.
  auto status = DefaultWindowPositioner()->Position(Context::Background(), {.PID = 0}, 2, 30,
                                                    std::chrono::seconds(5));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: invalid pid 0");
}

TEST(PositionerTest, AProcessWithoutAHandleCountsAsExited) {
  // A pid with no process cannot be opened and is reported as exited.
  auto status = DefaultWindowPositioner()->Position(Context::Background(), {.PID = 999'999'999}, 2,
                                                    30, std::chrono::seconds(5));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "launch: process exited before window appeared");
}

TEST(FindEqgameProcessesTest, WalksWithoutError) {
  // Other eqgame.exe processes may run on this machine; none of them is us.
  auto pids = FindEqgameProcesses();
  ASSERT_TRUE(pids) << pids.error().Text();
  // Other matching processes may exist, but this test's own pid must never be listed.
  EXPECT_EQ(std::count(pids->begin(), pids->end(), platform::CurrentProcessID()), 0);
}

}  // namespace
}  // namespace herald::launch
