// Naming the holders of a file in an in-use failure (Linux: a running
// program holds its own executable).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "patch/in_use.h"
#include "patch/patch.h"
#include "platform/syserror.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInUseSentence =
    "A game file is in use by another program (EverQuest, an antivirus scan, or a sync tool). "
    "Close it and try again.";

Error renameFailure(const fs::path& dest, int code) {
  return Error::Wrap("rename dest", platform::SystemError("rename", dest.string() + ".tmp", code));
}

TEST(NameHolders, AppendsTheProgramsHoldingTheFileToAnInUseError) {
  herald::testing::TempDir dir;
  const fs::path dest = dir / "eqgame";
  fs::copy_file("/bin/sleep", dest);
  fs::permissions(dest, fs::perms::owner_all);
  herald::testing::ChildProcess game(dest.string(), {"60"});
  ASSERT_TRUE(game.Started());
  const std::string holder = "; in use by eqgame (pid " + std::to_string(game.Pid()) + ")";

  // Access denied is how Windows refuses to rename over a held file, so it
  // names the holders too, keeping its own sentence.
  struct Case {
    int code;
    std::string sentence;
  } cases[] = {
      {ETXTBSY, kInUseSentence},
      {EBUSY, kInUseSentence},
      {EACCES, UserMessage(renameFailure(dest, EACCES))},
  };
  for (const auto& c : cases) {
    const Error err = renameFailure(dest, c.code);
    const Error named = nameHolders(err, dest);
    EXPECT_EQ(named.Text(), err.Text() + holder) << c.code;
    EXPECT_EQ(named.SysCode(), err.SysCode()) << c.code;
    EXPECT_EQ(UserMessage(named), c.sentence) << c.code;
  }

  // Other failures keep their text even though the file is held.
  for (const Error& err :
       {renameFailure(dest, EIO), renameFailure(dest, ENOSPC), Error(ErrDestinationIsLink)}) {
    EXPECT_EQ(nameHolders(err, dest).Text(), err.Text());
  }
}

TEST(NameHolders, LeavesAnInUseErrorAsItWasWhenNoHolderIsFound) {
  herald::testing::TempDir dir;
  const fs::path free = dir.Write("free.txt", "x");
  const Error err = renameFailure(free, EBUSY);
  EXPECT_EQ(nameHolders(err, free).Text(), err.Text());
  EXPECT_EQ(nameHolders(err, dir / "missing.txt").Text(), err.Text());
}

}  // namespace
}  // namespace herald::patch
