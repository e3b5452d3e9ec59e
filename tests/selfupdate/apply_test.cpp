/*
 * Exercises Apply, CleanupOld and CleanStaged against a temporary folder that holds a fake running
 * launcher and a staged build. The ApplyTest fixture builds an Applier whose ExePath, Exec and
 * Exit hooks are replaced, so starts and exits are recorded in started_ and exits_ instead of
 * being performed. Individual tests then swap Rename, SameVolume or Exec to inject failures or to
 * watch the order of steps. Successful runs expect the new bytes at the executable path, the old
 * ones at "<exe>.old", and a restart with "--wait-pid" and this process's ID. Failing runs expect
 * an error text, a sentinel kind, and expectUnchanged to hold.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "selfupdate/applier.h"
#include "selfupdate/errors.h"
#include "selfupdate/fixture.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"
#include "support/links.h"

namespace herald::selfupdate {
namespace {

using namespace std::chrono_literals;
using testing::EntryNames;
using testing::TempDir;

// Contents of the fake running executable; tests compare file bytes with this and with
// UpdatedLauncherBytes() to tell which build sits where.
const std::string kOldBuild = "the running build";

// A "running" launcher in a folder of its own and a staged build of 1.2.5.
class ApplyTest : public ::testing::Test {
 protected:
  // Creates app/ before writing into it and stages the updated bytes under updates/. The release
  // describes those same bytes, so its size and digest match the staged file and verification
  // passes unless a test edits the release.
  ApplyTest() {
    EXPECT_TRUE(platform::MakeDirs(appDir_));
    // The resolved form, as Apply reports it.
    exe_ =
        platform::Canonical(dir_.Write("app/" + std::string(layout::ExecutableName()), kOldBuild))
            .value();
    staged_ = dir_.Write("updates/staged", UpdatedLauncherBytes());
    // ReleaseOf derives SHA256 and Size from the bytes passed in, which are the ones just staged;
    // the URL is the pinned HTTPS address of the same version.
    latest_ = ReleaseOf("1.2.5", pinnedHTTPSURL("1.2.5"), UpdatedLauncherBytes());
  }

  // An applier that records starts and exits instead of doing them.
  Applier recording() {
    // Each call returns a fresh Applier whose hooks capture this, so several appliers in one test
    // all add to the fixture's started_ and exits_.
    Applier a;
    a.StagingDir = PathText(dir_ / "updates");
    a.ExePath = [this]() -> herald::Result<fs::path> { return exe_; };
    // Records the program path followed by its arguments in one flat list, so a test compares the
    // whole command line with a single vector.
    a.Exec = [this](const fs::path& program, const std::vector<std::string>& args) -> Status {
      started_.push_back(PathText(program));
      for (const auto& arg : args) started_.push_back(arg);
      return Ok();
    };
    a.Exit = [this] { ++exits_; };
    return a;
  }

  // Appends ".old" to the whole file name instead of replacing its extension, e.g. app/X becomes
  // app/X.old.
  fs::path old() const {
    fs::path p = exe_;
    p += ".old";
    return p;
  }
  // A read failure yields "<missing>", which equals neither build, so the comparison fails with
  // readable output.
  std::string exeBytes() const { return platform::ReadFile(exe_).value_or("<missing>"); }
  // The running build is in place and nothing else is left beside it.
  void expectUnchanged(const char* what) const {
    EXPECT_EQ(exeBytes(), kOldBuild) << what;
    // The folder must list exactly the executable: any leftover ".old", ".update-" copy or extra
    // file fails this check.
    EXPECT_EQ(EntryNames(appDir_), std::vector<std::string>{exe_.filename().string()}) << what;
    EXPECT_EQ(exits_, 0) << what;
  }

  // Declared before appDir_ because members are initialised in declaration order and appDir_'s
  // initialiser reads dir_.
  TempDir dir_;
  fs::path appDir_ = dir_ / "app";
  fs::path exe_, staged_;
  Latest latest_;
  std::vector<std::string> started_;
  int exits_ = 0;
};

// With Exec cleared, the helper program really runs and writes its arguments to "<exe>.started".
// The expected line shows Apply putting "--wait-pid <this process ID>" ahead of RestartArgs.
TEST_F(ApplyTest, InstallsStartsTheNewBuildAndTheNextStartCleansUp) {
  Applier a = recording();
  a.Exec = nullptr;  // a real start of the placed program
  a.RestartArgs = {"--serve", "--port", "8123"};
  const std::string pid = std::to_string(platform::CurrentProcessID());
  ASSERT_TRUE(Apply(a, staged_, latest_));
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(exeBytes(), UpdatedLauncherBytes());
  EXPECT_EQ(*platform::ReadFile(old()), kOldBuild);
  EXPECT_FALSE(fs::exists(staged_)) << "moved on the same volume";

  fs::path marker = exe_;
  marker += ".started";
  // The started program runs on its own, so the test polls up to 300 times at 50 ms, about 15
  // seconds in all.
  for (int i = 0; i < 300 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(marker)) << "the new build did not start";
  // The marker holds only the arguments joined by single spaces, not the program path.
  EXPECT_EQ(*platform::ReadFile(marker), "--wait-pid " + pid + " --serve --port 8123");

  // The first call removes the ".old" file left by the install; the second finds nothing and must
  // leave the new executable in place.
  CleanupOld(a);
  EXPECT_FALSE(fs::exists(old()));
  CleanupOld(a);  // nothing to remove: nothing happens
  EXPECT_TRUE(fs::exists(exe_));
}

// Forcing SameVolume to answer false makes Apply copy the staged file beside the executable
// instead of moving it. The wrapped hooks check the order of steps: the staged file still exists
// when the new build starts and is gone afterwards, and a complete ".update-" copy exists before
// the running executable moves.
TEST_F(ApplyTest, AcrossVolumesCopiesNextToTheExecutableAndRemovesTheStagedFileAfterTheStart) {
  Applier a = recording();
  std::vector<std::string> askedAbout;
  // Records the two paths Apply compares; the test expects the staged file and the executable's
  // parent folder.
  a.SameVolume = [&](const fs::path& x, const fs::path& y) {
    askedAbout = {PathText(x), PathText(y)};
    return false;
  };
  bool stagedAtStart = false;
  // Keeps the recording Exec so the wrapper can note whether the staged file exists and still
  // record the start.
  auto exec = a.Exec;
  a.Exec = [&](const fs::path& program, const std::vector<std::string>& args) {
    stagedAtStart = fs::exists(staged_);
    return exec(program, args);
  };
  // The copy is whole and checked before the running build moves aside:
  // the executable is missing only between two renames.
  bool copyReadyFirst = false;
  a.Rename = [&](const fs::path& from, const fs::path& to) {
    if (from == exe_) {
      // Runs only when the running executable is being moved aside: it looks in app/ for an
      // ".update-" file whose content already equals the new bytes.
      for (const auto& name : EntryNames(appDir_)) {
        copyReadyFirst |= name.find(".update-") != std::string::npos &&
                          platform::ReadFile(appDir_ / name) == UpdatedLauncherBytes();
      }
    }
    return platform::Rename(from, to);
  };
  ASSERT_TRUE(Apply(a, staged_, latest_));
  EXPECT_TRUE(copyReadyFirst);
  EXPECT_TRUE(stagedAtStart);
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_EQ(askedAbout,
            (std::vector<std::string>{PathText(staged_), PathText(exe_.parent_path())}));
  EXPECT_EQ(exeBytes(), UpdatedLauncherBytes());
  EXPECT_EQ(EntryNames(appDir_),
            (std::vector<std::string>{exe_.filename().string(), old().filename().string()}))
      << "no .update- copy is left";
  // RestartArgs is empty here, so only "--wait-pid" and the process ID follow the program path.
  EXPECT_EQ(started_, (std::vector<std::string>{PathText(exe_), "--wait-pid",
                                                std::to_string(platform::CurrentProcessID())}));
  EXPECT_EQ(exits_, 1);
}

// Each case starts from a freshly staged file and must end with an ErrInstall error of the given
// text and the running build untouched. This includes putting ".old" back after a failed placement
// or start.
TEST_F(ApplyTest, EveryFailedStepLeavesTheRunningBuildInPlace) {
  const std::string install = "selfupdate: install failed: ";
  // Renames are numbered: 1 preserves the running build as ".old", 2 places
  // the staged build (same volume), the next one restores ".old".
  using RenameStep = std::function<Status(const fs::path&, const fs::path&, int call)>;
  const RenameStep real = [](const fs::path& from, const fs::path& to, int) {
    return platform::Rename(from, to);
  };
  // Builds a rename step that fails only on the given call number and otherwise renames for real.
  auto failAt = [real](int failing) -> RenameStep {
    return [real, failing](const fs::path& from, const fs::path& to, int call) -> Status {
      if (call == failing) return Error("boom");
      return real(from, to, call);
    };
  };
  struct Case {
    const char* name;
    bool crossVolume;
    RenameStep rename;
    bool startFails;
    std::string text;
    bool changeBeforeCopy = false;  // the staged file changes once it was checked
  } cases[] = {
      {"preserve", false, failAt(1), false, install + "preserve current executable: boom"},
      {"placement", false, failAt(2), false, install + "install staged executable: boom"},
      {"start", false, real, true, install + "start updated executable: boom"},
      {"start across volumes", true, real, true, install + "start updated executable: boom"},
      {"copy changed before its re-check", true, real, false,
       install + "install staged executable: selfupdate: verification failed: staged size mismatch",
       true},
  };
  for (const auto& c : cases) {
    // Rewrites the staged file every round because an earlier case may have moved it into place or
    // overwritten it.
    ASSERT_TRUE(platform::WriteFileAtomic(staged_, UpdatedLauncherBytes()));
    Applier a = recording();
    int calls = 0;
    // calls counts renames within this case only, matching the numbering that failAt expects,
    // starting at 1.
    a.Rename = [&](const fs::path& from, const fs::path& to) {
      return c.rename(from, to, ++calls);
    };
    // This hook runs after the staged file was checked. Rewriting the file here makes the copy's
    // re-check see another size, which is reported under "install staged executable".
    a.SameVolume = [&](const fs::path&, const fs::path&) {
      if (c.changeBeforeCopy) {
        EXPECT_TRUE(platform::WriteFileAtomic(staged_, "changed"));
      }
      return !c.crossVolume;
    };
    // A start that fails after placement requires Apply to restore ".old"; expectUnchanged then
    // sees the old bytes and no stray files.
    if (c.startFails) {
      a.Exec = [](const fs::path&, const std::vector<std::string>&) -> Status {
        return Error("boom");
      };
    }
    Status s = Apply(a, staged_, latest_);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Text(), c.text) << c.name;
    EXPECT_TRUE(Is(s.error(), ErrInstall)) << c.name;
    expectUnchanged(c.name);
  }
}

// Only the first rename, which preserves the running build, succeeds. Placement fails with "cannot
// place" and the restore with "cannot restore", and the error joins both texts with a newline. The
// old build stays under ".old" because restoring it failed.
TEST_F(ApplyTest, AFailedRestoreReportsBothErrors) {
  Applier a = recording();
  int calls = 0;
  a.Rename = [&](const fs::path& from, const fs::path& to) -> Status {
    if (++calls == 1) return platform::Rename(from, to);
    return Error(calls == 2 ? "cannot place" : "cannot restore");
  };
  Status s = Apply(a, staged_, latest_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "selfupdate: install failed: install staged executable: cannot place\ncannot restore");
  EXPECT_TRUE(Is(s.error(), ErrInstall));
  EXPECT_EQ(*platform::ReadFile(old()), kOldBuild) << "the previous build is kept";
  EXPECT_EQ(exits_, 0);
}

// Each case breaks one precondition, either in the stored metadata, the staged file or the
// executable path. Apply must then fail with the given kind and text before any rename, start or
// exit.
TEST_F(ApplyTest, ChecksBeforeTouchingAnything) {
  struct Case {
    const char* name;
    std::function<void(Applier&, Latest&)> edit;
    const Sentinel* kind;
    std::string text;
  } cases[] = {
      {"stored metadata", [](Applier&, Latest& l) { l.Size = 0; }, &ErrVerification,
       "selfupdate: verification failed: size must be between 1 byte and 200 MiB"},
      {"staged digest", [](Applier&, Latest& l) { l.SHA256 = std::string(64, '0'); },
       &ErrVerification, "selfupdate: verification failed: staged SHA-256 mismatch"},
      {"staged size", [](Applier&, Latest& l) { ++l.Size; }, &ErrVerification,
       "selfupdate: verification failed: staged size mismatch"},
      {"executable path",
       [](Applier& a, Latest&) {
         // An error from the hook is wrapped under ErrResolveExecutable, keeping the hook's own
         // text.
         a.ExePath = []() -> herald::Result<fs::path> { return Error("no path"); };
       },
       &ErrResolveExecutable, "selfupdate: resolve executable failed: no path"},
      {"vanished executable",
       [this](Applier& a, Latest&) {
         // A path to a file that does not exist also fails resolution, with a fixed message
         // instead of the hook's.
         a.ExePath = [this]() -> herald::Result<fs::path> { return appDir_ / "gone"; };
       },
       &ErrResolveExecutable,
       "selfupdate: resolve executable failed: could not resolve running executable"},
  };
  for (const auto& c : cases) {
    Applier a = recording();
    // Copies latest_ so each case edits its own release.
    Latest l = latest_;
    c.edit(a, l);
    Status s = Apply(a, staged_, l);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Text(), c.text) << c.name;
    EXPECT_TRUE(Is(s.error(), *c.kind)) << c.name;
    expectUnchanged(c.name);
    EXPECT_TRUE(started_.empty()) << c.name;
  }
}

TEST_F(ApplyTest, ResolvesLinksInTheExecutablePath) {
  const fs::path linkedDir = dir_ / "linked-app";
  // MakeDirLink returns a reason when a directory link cannot be made here, and the test is then
  // skipped.
  if (auto why = testing::MakeDirLink(appDir_, linkedDir)) GTEST_SKIP() << *why;
  Applier a = recording();
  // Links in the reported path are resolved first: the real folder is used.
  a.ExePath = [&]() -> herald::Result<fs::path> { return linkedDir / exe_.filename(); };
  ASSERT_TRUE(Apply(a, staged_, latest_));
  EXPECT_EQ(exeBytes(), UpdatedLauncherBytes());
  // Even though ExePath reports the path through the link, the restart uses the canonical real
  // path.
  EXPECT_EQ(started_.front(), PathText(platform::Canonical(exe_).value()));
}

// CleanupOld must return quietly both with no ".old" file and with a failing ExePath hook. Only
// the last call, with a working applier and an ".old" present, removes anything.
TEST_F(ApplyTest, CleanupOldIgnoresEveryFailure) {
  Applier a = recording();
  CleanupOld(a);  // no ".old" file
  EXPECT_EQ(EntryNames(appDir_), std::vector<std::string>{exe_.filename().string()});
  a.ExePath = []() -> herald::Result<fs::path> { return Error("no path"); };
  CleanupOld(a);
  ASSERT_TRUE(platform::WriteFileAtomic(old(), kOldBuild));
  // A fresh applier brings back the working ExePath hook that was replaced above.
  CleanupOld(recording());
  EXPECT_FALSE(fs::exists(old()));
}

// A build staged but never installed (a failed installation, a launcher
// closed in between) is not kept for ever; the hand-off's signs and anything
// else in the folder stay.
TEST_F(ApplyTest, CleanStagedRemovesStagedBuildsOnly) {
  // Names shaped like staged builds are removed, including a partial ".part" download and an
  // ".exe" name. The fixture's "staged" file and the "started-42" hand-off file remain.
  for (const char* name : {"TheGildedHerald-v2.0.0", "TheGildedHerald-v2.0.0.part",
                           "TheGildedHerald-v1.9.0-rc.1.exe"}) {
    dir_.Write(std::string("updates/") + name, "old stage");
  }
  dir_.Write("updates/started-42", "43");
  CleanStaged(recording());
  EXPECT_EQ(EntryNames(dir_ / "updates"), (std::vector<std::string>{"staged", "started-42"}));
  Applier none = recording();
  // An empty StagingDir must make CleanStaged do nothing rather than fail.
  none.StagingDir = "";
  CleanStaged(none);  // nowhere to clean
}

}  // namespace
}  // namespace herald::selfupdate
