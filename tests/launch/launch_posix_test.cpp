// Starting the game through Wine, finding it in /proc and keeping its
// identity with a pidfd. A bash script named by WINE stands in for Wine.
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScopedEnv;
using testing::TempDir;

bool contains(const std::vector<std::int64_t>& pids, std::int64_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Polls `done` for up to three seconds.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

bool gameListed(std::int64_t pid) {
  auto pids = FindEqgameProcesses();
  EXPECT_TRUE(pids) << pids.error().Text();
  return pids && contains(*pids, pid);
}

// A client folder and a stand-in Wine that records its arguments and working
// folder, then runs on as a process whose first argument is eqgame.exe.
class WineLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.Write("client/eqgame.exe", "MZ");
    root_ = fs::canonical(tmp_ / "client");
    const fs::path record = tmp_ / "record.txt";
    wine_ = tmp_.Write("bin/wine-stand-in",
                       "#!/bin/bash\n"
                       "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                       "{ printf '%s\\n' \"$@\"; pwd; echo $streams; } > '" +
                           PathText(record) +
                           ".tmp'\n"
                           "mv '" +
                           PathText(record) + ".tmp' '" + PathText(record) +
                           "'\n"
                           "exec -a eqgame.exe sleep 60\n");
    fs::permissions(wine_, fs::perms::owner_all);
  }

  // The stand-in's arguments, working folder and standard streams.
  std::string expectedRecord() const {
    return PathText(root_ / "eqgame.exe") + "\npatchme\n" + PathText(root_) +
           "\n/dev/null /dev/null /dev/null\n";
  }

  std::string record() const {
    auto text = platform::ReadFile(tmp_ / "record.txt");
    return text ? *text : "";
  }

  TempDir tmp_;
  fs::path root_;
  fs::path wine_;
};

TEST_F(WineLaunchTest, StartsThroughWineAndForgetsTheClientOnceItEnds) {
  ScopedEnv wine("WINE", PathText(wine_).c_str());
  fs::create_directory_symlink(root_, tmp_ / "linked");
  auto proc = LaunchWith(PathText(tmp_ / "linked") + "/", "eqgame.exe", {});
  ASSERT_TRUE(proc) << proc.error().Text();
  ASSERT_TRUE(eventually([&] { return !record().empty(); }));
  EXPECT_EQ(record(), expectedRecord());
  EXPECT_TRUE(ProcessRefAlive(proc->Ref));
  EXPECT_TRUE(DefaultProcessAlive(proc->PID));
  EXPECT_TRUE(eventually([&] { return gameListed(proc->PID); }));
  EXPECT_FALSE(WaitProcessRef(proc->Ref, 0ms));

  ASSERT_EQ(::kill(static_cast<pid_t>(proc->PID), SIGKILL), 0);
  EXPECT_TRUE(WaitProcessRef(proc->Ref, 3s));
  EXPECT_FALSE(ProcessRefAlive(proc->Ref));
  // The launcher reaped it: no zombie stays behind to look alive.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(proc->PID)); }));
  EXPECT_FALSE(DefaultProcessAlive(proc->PID));
  EXPECT_FALSE(gameListed(proc->PID));
}

TEST_F(WineLaunchTest, DefaultExecRunsWineWithTheProgramAndItsArguments) {
  ScopedEnv wine("WINE", PathText(wine_).c_str());
  const Command command{.Program = root_ / "eqgame.exe", .Args = {"patchme"}, .WorkingDir = root_};
  auto pid = DefaultExec(command);
  ASSERT_TRUE(pid) << pid.error().Text();
  EXPECT_TRUE(eventually([&] { return !record().empty(); }));
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
  int status = 0;
  ::waitpid(static_cast<pid_t>(*pid), &status, 0);
  EXPECT_EQ(record(), expectedRecord());
}

TEST_F(WineLaunchTest, FindsWineOnThePathOrByNameInWine) {
  const fs::path bin = wine_.parent_path();
  fs::copy_file(wine_, bin / "wine");
  ScopedEnv path("PATH", (PathText(bin) + ":/usr/bin:/bin").c_str());
  for (const char* named : {static_cast<const char*>(nullptr), "wine-stand-in", "  wine  "}) {
    SCOPED_TRACE(named ? named : "(unset)");
    fs::remove(tmp_ / "record.txt");
    ScopedEnv wine("WINE", named);
    auto proc = LaunchWith(PathText(root_), "eqgame.exe", {});
    ASSERT_TRUE(proc) << proc.error().Text();
    EXPECT_TRUE(eventually([&] { return !record().empty(); }));
    ::kill(static_cast<pid_t>(proc->PID), SIGKILL);
    EXPECT_TRUE(WaitProcessRef(proc->Ref, 3s));
  }
}

TEST_F(WineLaunchTest, MissingWineSaysWhatToInstall) {
  const std::string install =
      "Install Wine (for example the wine package), or set WINE to the Wine program.";
  const fs::path empty = tmp_ / "empty";
  fs::create_directory(empty);
  ScopedEnv path("PATH", PathText(empty).c_str());
  struct Case {
    const char* wineVar;
    std::string want;
  };
  const std::string missing = PathText(tmp_ / "missing-wine");
  const std::string folder = PathText(empty);
  const Case cases[] = {
      {nullptr, "The game could not be started: Wine was not found. " + install},
      {"", "The game could not be started: Wine was not found. " + install},
      {"wine64",
       "The game could not be started: Wine was not found at \"wine64\" (set in WINE). " + install},
      {missing.c_str(), "The game could not be started: Wine was not found at \"" + missing +
                            "\" (set in WINE). " + install},
      // A folder is no program.
      {folder.c_str(), "The game could not be started: Wine was not found at \"" + folder +
                           "\" (set in WINE). " + install},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wineVar ? c.wineVar : "(unset)");
    ScopedEnv wine("WINE", c.wineVar);
    auto proc = LaunchWith(PathText(root_), "eqgame.exe", {});
    ASSERT_FALSE(proc);
    EXPECT_EQ(proc.error().Text(), c.want);
  }
}

TEST(FindEqgameProcessesTest, MatchesTheCommandNameOrTheFirstArgument) {
  TempDir tmp;
  // A command name of eqgame.exe in other letters: a link to sleep named so.
  const fs::path sleep = fs::canonical("/bin/sleep");
  fs::create_symlink(sleep, tmp / "EqGame.exe");
  struct Case {
    std::string script;
    bool listed;
  };
  const Case cases[] = {
      {"exec -a eqgame.exe sleep 30", true},
      {"exec -a 'C:\\games\\client\\EQGAME.EXE' sleep 30", true},
      {"exec -a /opt/client/eqgame.exe sleep 30", true},
      {"exec -a other '" + PathText(tmp / "EqGame.exe") + "' 30", true},
      {"exec -a eqgame.exe.bak sleep 30", false},
      {"exec -a noteqgame.exe sleep 30", false},
      {"exec sleep 30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ChildProcess child("/bin/bash", {"-c", c.script});
    ASSERT_TRUE(child.Started());
    // Wait until bash has replaced itself with sleep and its arguments are
    // in place (the executable changes a moment before them).
    const fs::path proc = "/proc/" + std::to_string(child.Pid());
    ASSERT_TRUE(eventually([&] {
      std::error_code ec;
      auto cmdline = platform::ReadFile(proc / "cmdline");
      return fs::read_symlink(proc / "exe", ec) == sleep && cmdline && !cmdline->empty();
    }));
    EXPECT_EQ(gameListed(child.Pid()), c.listed);
  }
}

// Pid reuse made to happen: in a pid namespace of its own, a helper process
// starts a client under a chosen pid, ends it and starts another process
// under the very same pid. The client's ref must not take the newcomer for it.
// Exit codes of the helper: 0 as expected, 77 namespaces unavailable here,
// others name the failed step.
constexpr pid_t kReusedPid = 4242;

// A child under pid `pid` (clone3 with set_tid) that waits to be killed.
pid_t startUnderPid(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uint64_t>(&pid);
  args.set_tid_size = 1;
  const long child = ::syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    for (;;) ::pause();
  }
  return static_cast<pid_t>(child);
}

int reuseInsideNamespace() {
  const pid_t first = startUnderPid(kReusedPid);
  if (first != kReusedPid) return 77;
  const ProcessRef ref = CaptureProcessRef(first, std::chrono::system_clock::now());
  if (!ProcessRefAlive(ref)) return 1;
  int status = 0;
  ::kill(first, SIGKILL);
  ::waitpid(first, &status, 0);
  const pid_t second = startUnderPid(kReusedPid);
  if (second != kReusedPid) return 2;
  int code = 0;
  if (::kill(second, 0) != 0) code = 3;  // the pid answers again: a pid-only test is fooled
  if (code == 0 && ProcessRefAlive(ref)) code = 4;  // the registered pidfd is not fooled
  ::kill(second, SIGKILL);
  ::waitpid(second, &status, 0);
  return code;
}

int reuseScenario() {
  ::alarm(10);
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return 77;
  // The next child is the namespace's first process; it runs the scenario.
  const pid_t init = ::fork();
  if (init < 0) return 77;
  if (init == 0) ::_exit(reuseInsideNamespace());
  int status = 0;
  if (::waitpid(init, &status, 0) != init || !WIFEXITED(status)) return 98;
  return WEXITSTATUS(status);
}

TEST(ProcessRefTest, AClientsPidReusedByAnotherProcessIsNotTheClient) {
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) ::_exit(reuseScenario());
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status)) << "helper ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "user and pid namespaces are not available here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

TEST(ProcessRefTest, AnEndedUnreapedClientIsNotAlive) {
  ChildProcess child("/bin/sleep", {"30"});
  ASSERT_TRUE(child.Started());
  const ProcessRef ref = CaptureProcessRef(child.Pid(), std::chrono::system_clock::now());
  EXPECT_TRUE(ProcessRefAlive(ref));
  ASSERT_EQ(::kill(static_cast<pid_t>(child.Pid()), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !ProcessRefAlive(ref); }));
  ASSERT_EQ(::kill(static_cast<pid_t>(child.Pid()), 0), 0) << "the zombie still holds the pid";
  EXPECT_FALSE(DefaultProcessAlive(child.Pid())) << "a zombie is not alive";
  EXPECT_TRUE(WaitProcessRef(ref, 0ms));
}

}  // namespace
}  // namespace herald::launch
