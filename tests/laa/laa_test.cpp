/*
 * Tests SetLAA, Status and Restore from the laa module on a small PE image built by BuildPE in a
 * temporary folder. Before each test the LAA fixture writes that image as eqgame.exe. The tests
 * then check the executable's bytes, its backup eqgame.exe.herald-backup and the folder's entry
 * names after each step. Cases cover toggling the flag, no-op writes, images that are not 32-bit
 * x86 PE, read failures, restore rules, links and concurrent callers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "laa/laa.h"
#include "pe/pe.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "support/links.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace herald::laa {
namespace {

namespace fs = std::filesystem;
using testing::BuildPE;
using testing::kTestPECharacteristicsOffset;

class LAA : public ::testing::Test {
 protected:
  // A client image with a non-zero checksum, so a change to it would show.
  const std::string original = BuildPE({.checkSum = 0x00C0FFEE});
  testing::TempDir dir;
  const fs::path exe = dir / "eqgame.exe";
  // The backup path that SetLAA is expected to write and Restore reads from; tests check whether
  // it exists and what it holds.
  const fs::path backup = dir / "eqgame.exe.herald-backup";

  void SetUp() override { dir.Write("eqgame.exe", original); }
  std::string exeBytes() const { return dir.Read("eqgame.exe"); }
  // Entry names in the client folder, so a stray temporary or extra file left behind by a change
  // makes the comparison fail.
  std::vector<std::string> names() const { return testing::EntryNames(dir.Path()); }
};

TEST_F(LAA, TogglingKeepsTheMaskedDigestAndTheFirstBackup) {
  // The digest comes from the unflagged image, and the flagged image must give the same digest, so
  // the flag bit lies outside what MaskedSHA256 hashes.
  const std::string digest = *client::MaskedSHA256(original);
  ASSERT_EQ(Status(exe).value(), false);

  ASSERT_TRUE(SetLAA(exe, true));
  EXPECT_EQ(Status(exe).value(), true);
  std::string flagged = original;
  // 0x20 in the Characteristics field is the PE large-address-aware bit, so setting that bit alone
  // must give exactly the bytes SetLAA writes.
  flagged[kTestPECharacteristicsOffset] |= 0x20;
  EXPECT_EQ(exeBytes(), flagged) << "only the flag bit changes, the checksum stays";
  EXPECT_EQ(client::MaskedSHA256(exeBytes()).value(), digest);
  EXPECT_EQ(dir.Read("eqgame.exe.herald-backup"), original);
  EXPECT_EQ(names(), (std::vector<std::string>{"eqgame.exe", "eqgame.exe.herald-backup"}));

  // The flag is cleared and then set again: the backup is written once, on the first change, and
  // later changes leave it as the untouched image.
  ASSERT_TRUE(SetLAA(exe, false));
  EXPECT_EQ(exeBytes(), original);
  ASSERT_TRUE(SetLAA(exe, true));
  EXPECT_EQ(client::MaskedSHA256(exeBytes()).value(), digest);
  EXPECT_EQ(dir.Read("eqgame.exe.herald-backup"), original) << "the first backup is kept";

  // Restore copies the backup's bytes back over the executable and keeps the backup file.
  ASSERT_TRUE(Restore(exe));
  EXPECT_EQ(exeBytes(), original);
  EXPECT_EQ(dir.Read("eqgame.exe.herald-backup"), original) << "the backup stays";
  EXPECT_EQ(names(), (std::vector<std::string>{"eqgame.exe", "eqgame.exe.herald-backup"}));
}

TEST_F(LAA, AFlagAlreadyAsWantedWritesNothing) {
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    const std::string image = BuildPE({.largeAddressAware = flagged});
    dir.Write("eqgame.exe", image);
    // The stat taken before is compared with the one after, not the bytes, since a write of
    // identical bytes would leave the bytes equal.
    const auto before = platform::StatFile(exe).value();
    ASSERT_TRUE(SetLAA(exe, flagged));
    EXPECT_EQ(platform::StatFile(exe).value(), before) << "the same file, untouched";
    EXPECT_FALSE(fs::exists(backup));
  }
}

// Each image is refused by Status and by SetLAA in both directions, always with the same text, and
// neither the image nor a backup changes.
TEST_F(LAA, ImagesThatAreNotPE32I386AreRefusedAndLeftAlone) {
  const std::string notPE32 =
      "eqgame.exe is not a 32-bit Windows program, so 4GB LAA does not apply to it.";
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"PE32+ x86-64", BuildPE({.format = testing::PEFormat::kPE32PlusAMD64})},
      {"PE32 for ARM", BuildPE({.machine = 0x01C4})},
      {"not an image", "MZ but nothing else"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("eqgame.exe", c.image);
    auto status = Status(exe);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), notPE32);
    for (bool wanted : {true, false}) {
      auto st = SetLAA(exe, wanted);
      ASSERT_FALSE(st);
      EXPECT_TRUE(Is(st.error(), ErrExecutableNotPE32));
      EXPECT_EQ(st.error().Text(), notPE32);
    }
    // A refused image stays byte for byte as written and no backup appears, even for the empty
    // file.
    EXPECT_EQ(exeBytes(), c.image);
    EXPECT_FALSE(fs::exists(backup));
  }
}

// With the executable missing, the error text names the read step and still carries the not-exist
// cause, so IsNotExist recognises it.
TEST_F(LAA, ReadFailuresNameTheStep) {
  fs::remove(exe);
  auto status = Status(exe);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Text().starts_with("eqgame.exe could not be read: "))
      << status.error().Text();
  EXPECT_TRUE(platform::IsNotExist(status.error()));
  auto set = SetLAA(exe, true);
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Text().starts_with("eqgame.exe could not be read: "))
      << set.error().Text();
}

// Three steps in order: no backup at all, then a backup that is PE32+ rather than PE32 i386, then
// a good backup with a folder where the executable should be.
TEST_F(LAA, RestoreNeedsAValidBackupAndARegularTarget) {
  auto missing = Restore(exe);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().Text().starts_with("There is no readable 4GB LAA backup to restore: "))
      << missing.error().Text();
  EXPECT_TRUE(platform::IsNotExist(missing.error()));

  const std::string amd64 = BuildPE({.format = testing::PEFormat::kPE32PlusAMD64});
  dir.Write("eqgame.exe.herald-backup", amd64);
  auto invalid = Restore(exe);
  ASSERT_FALSE(invalid);
  // The error wraps the validator's own text after a prefix, and Is still matches
  // pe::ErrNotPE32x86 through the wrapper.
  EXPECT_EQ(invalid.error().Text(), "The 4GB LAA backup is not a 32-bit Windows program: " +
                                        pe::ValidatePE32I386(amd64).error().Text());
  EXPECT_TRUE(Is(invalid.error(), pe::ErrNotPE32x86));
  // A rejected backup leaves the executable as it was.
  EXPECT_EQ(exeBytes(), original);

  dir.Write("eqgame.exe.herald-backup", original);
  fs::remove(exe);
  // A folder at the executable's path makes the target something other than a regular file.
  fs::create_directory(exe);
  auto folder = Restore(exe);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Text(),
            "eqgame.exe in the client folder is not a file, so the backup was not restored.");
}

// Restore also works with no executable at all: it writes the backup's bytes as a new file, and
// Status then reads the flag as clear.
TEST_F(LAA, RestoreRecreatesADeletedExecutable) {
  ASSERT_TRUE(SetLAA(exe, true));
  fs::remove(exe);
  ASSERT_TRUE(Restore(exe));
  EXPECT_EQ(exeBytes(), original);
  EXPECT_EQ(Status(exe).value(), false);
}

// Each case puts a link at one of the two paths. Both SetLAA and Restore must refuse with
// ErrPathIsLink and leave the link, its target and the other file unchanged.
TEST_F(LAA, LinksAreNeverWrittenThrough) {
  const fs::path real = dir.Write("elsewhere/eqgame.exe", original);
  const fs::path other = dir.Write("elsewhere/other", "someone else's file");
  struct Case {
    const char* name;
    fs::path link;
    fs::path target;
    std::string refusal;
  } cases[] = {
      {"the executable", exe, real,
       "eqgame.exe is a link to another file. The launcher changes only the file itself."},
      {"the backup", backup, other,
       "eqgame.exe.herald-backup is a link to another file. The launcher changes only the file "
       "itself."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(exe);
    fs::remove(backup);
    // When the backup is the link, the executable must be a real file, so the refusal can only
    // come from the backup.
    if (c.link != exe) dir.Write("eqgame.exe", original);
    // MakeFileLink returns a reason when links cannot be made here, and the test is then skipped.
    if (auto why = testing::MakeFileLink(c.target, c.link)) GTEST_SKIP() << *why;
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type and fit in one initializer list.
    for (auto change : {+[](const fs::path& p) { return SetLAA(p, true); },
                        +[](const fs::path& p) { return Restore(p); }}) {
      auto st = change(exe);
      ASSERT_FALSE(st);
      EXPECT_TRUE(Is(st.error(), ErrPathIsLink));
      EXPECT_EQ(st.error().Text(), c.refusal);
    }
    EXPECT_TRUE(platform::Lstat(c.link)->isLink) << "the link stays a link";
    EXPECT_EQ(dir.Read("elsewhere/eqgame.exe"), original);
    EXPECT_EQ(dir.Read("elsewhere/other"), "someone else's file");
    // In the executable case this reads through the link and sees the target's untouched bytes.
    EXPECT_EQ(dir.Read("eqgame.exe"), original);
  }
  EXPECT_EQ(Status(exe).value(), false) << "reading through a link is fine";
}

TEST_F(LAA, ConcurrentChangesLeaveAValidImageAndTheOriginalBackup) {
  const std::string digest = *client::MaskedSHA256(original);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each make ten mixed calls. (i + t) % 3 == 2 picks Restore; otherwise (i + t) %
    // 2 == 0 picks the flag value. For t = 1 and i from 0 to 3, the calls are: set false, restore,
    // set false, set true.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        const auto st = (i + t) % 3 == 2 ? Restore(exe) : SetLAA(exe, (i + t) % 2 == 0);
        (void)st;  // a restore before the first backup fails; that is expected here
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Whatever order the calls ran in, the result must be the image with or without the flag, one
  // untouched backup and no leftover temporary files.
  EXPECT_EQ(client::MaskedSHA256(exeBytes()).value(), digest);
  EXPECT_EQ(dir.Read("eqgame.exe.herald-backup"), original);
  EXPECT_EQ(names(), (std::vector<std::string>{"eqgame.exe", "eqgame.exe.herald-backup"}));
}

}  // namespace
}  // namespace herald::laa
