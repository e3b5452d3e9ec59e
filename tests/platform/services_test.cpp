// The platform services through their portable contracts: the same tests run
// against the POSIX and the Win32 implementations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/syserror.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

using namespace std::chrono_literals;

TEST(FileErrors, CarryTheOperationThePathAndARecognisableCode) {
  testing::TempDir dir;
  const fs::path missing = dir / "missing.txt";
  auto opened = File::OpenRead(missing);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(IsNotExist(opened.error())) << opened.error().Text();
  EXPECT_FALSE(IsExist(opened.error()));
  EXPECT_TRUE(opened.error().Text().starts_with("open " + PathText(missing) + ": "))
      << opened.error().Text();
  EXPECT_TRUE(IsNotExist(Stat(missing).error()));
  EXPECT_TRUE(IsNotExist(Remove(missing).error()));
  EXPECT_TRUE(IsNotExist(File::OpenRead(dir / "no-folder" / "x").error()));

  const fs::path existing = dir.Write("here.txt", "x");
  auto again = File::Create(existing, OpenMode::kCreateExclusive);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsExist(again.error())) << again.error().Text();
  EXPECT_FALSE(IsNotExist(again.error()));
}

// A link at the path is never written through, in any mode.
TEST(Files, NoModeWritesThroughALink) {
  testing::TempDir dir;
  const fs::path target = dir.Write("target.txt", "kept");
  const fs::path link = dir / "link.txt";
  if (auto why = testing::MakeFileLink(target, link)) GTEST_SKIP() << *why;
  for (OpenMode mode : {OpenMode::kCreateExclusive, OpenMode::kAppend, OpenMode::kAppendExisting,
                        OpenMode::kTruncate}) {
    auto file = File::Create(link, mode);
    if (file) (void)file->Write("written through");
    EXPECT_FALSE(file) << static_cast<int>(mode);
    EXPECT_EQ(*ReadFile(target), "kept") << static_cast<int>(mode);
  }
}

TEST(Files, WriteAppendReadAndDescribe) {
  testing::TempDir dir;
  const fs::path path = dir / "notes.txt";
  {
    auto file = File::Create(path, OpenMode::kTruncate);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_TRUE(file->Write("first\n"));
    ASSERT_TRUE(file->Close());
  }
  {
    auto file = File::Create(path, OpenMode::kAppend);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_TRUE(file->Write("second\n"));
  }
  {
    auto file = File::Create(path, OpenMode::kAppendExisting);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_TRUE(file->Write("third\n"));
  }
  auto missing = File::Create(dir / "absent.txt", OpenMode::kAppendExisting);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().Text();
  EXPECT_FALSE(fs::exists(dir / "absent.txt"));
  EXPECT_EQ(*ReadFile(path), "first\nsecond\nthird\n");
  EXPECT_EQ(*ReadFileUpTo(path, 3), "firs") << "at most limit + 1 bytes";
  {
    auto file = File::OpenRead(path);
    ASSERT_TRUE(file) << file.error().Text();
    char buf[6] = {};
    auto readAt = [&](std::uint64_t offset) -> std::string {
      if (auto sought = file->Seek(offset); !sought) return sought.error().Text();
      auto n = file->Read(buf, sizeof buf);
      return n ? std::string(buf, *n) : n.error().Text();
    };
    EXPECT_EQ(readAt(6), "second");
    EXPECT_EQ(readAt(0), "first\n") << "back to the start";
    EXPECT_EQ(readAt(16), "rd\n");
    EXPECT_EQ(readAt(1000), "") << "past the end reads nothing";
  }

  const Time stamp = Time{} + std::chrono::seconds(1'700'000'000);
  ASSERT_TRUE(SetModTime(path, stamp));
  auto info = Stat(path);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_TRUE(info->isRegular);
  EXPECT_FALSE(info->isDir);
  EXPECT_FALSE(info->isLink);
  EXPECT_EQ(info->size, 19u);
  EXPECT_EQ(info->modTime, stamp);

  auto folder = Stat(dir.Path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDir);
  EXPECT_FALSE(folder->isRegular);
}

TEST(Files, LinksAreSeenByLstatAndStatFileAndFollowedByStatAndCanonical) {
  testing::TempDir dir;
  const fs::path target = dir.Write("real/file.txt", "content");
  const fs::path link = dir / "link.txt";
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();

  auto own = Lstat(link);
  ASSERT_TRUE(own) << own.error().Text();
  EXPECT_TRUE(own->isLink);
  EXPECT_FALSE(own->isRegular);
  auto stamp = StatFile(link);
  ASSERT_TRUE(stamp) << stamp.error().Text();
  EXPECT_FALSE(stamp->regular);
  EXPECT_NE(stamp->fileId, StatFile(target)->fileId);
  auto followed = Stat(link);
  ASSERT_TRUE(followed) << followed.error().Text();
  EXPECT_FALSE(followed->isLink);
  EXPECT_TRUE(followed->isRegular);
  EXPECT_EQ(followed->size, 7u);

  auto resolved = Canonical(link);
  ASSERT_TRUE(resolved) << resolved.error().Text();
  EXPECT_EQ(*resolved, fs::canonical(target));
}

TEST(Files, StatFileStampsThePathItselfAndMovesWhenTheFileIsReplaced) {
  testing::TempDir dir;
  const fs::path path = dir.Write("file.txt", "content");
  const Time modified = Time{} + std::chrono::seconds(1'700'000'000) + 123'400ns;
  ASSERT_TRUE(SetModTime(path, modified));
  auto first = StatFile(path);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->regular);
  EXPECT_EQ(first->size, 7);
  EXPECT_EQ(first->mtimeNs, 1'700'000'000'000'123'400);
  EXPECT_GT(first->ctimeNs, first->mtimeNs) << "the change time is the time of SetModTime";
  EXPECT_EQ(*StatFile(path), *first);

  // Another file with the same size and time renamed over it.
  const fs::path next = dir.Write("next.txt", "CONTENT");
  ASSERT_TRUE(SetModTime(next, modified));
  ASSERT_TRUE(Rename(next, path));
  auto replaced = StatFile(path);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  EXPECT_EQ(replaced->size, first->size);
  EXPECT_EQ(replaced->mtimeNs, first->mtimeNs);
  EXPECT_EQ(replaced->device, first->device);
  EXPECT_NE(replaced->fileId, first->fileId);

  auto folder = StatFile(dir.Path());
  ASSERT_TRUE(folder) << folder.error().Text();
  EXPECT_FALSE(folder->regular);
  EXPECT_TRUE(IsNotExist(StatFile(dir / "missing").error()));
}

TEST(Files, FoldersRenameRemoveAndCanonical) {
  testing::TempDir dir;
  const fs::path nested = dir / "a" / "b" / "c";
  ASSERT_TRUE(MakeDirs(nested));
  ASSERT_TRUE(MakeDirs(nested)) << "an existing folder is fine";
  EXPECT_TRUE(fs::is_directory(nested));
  const fs::path file = dir.Write("a/file", "x");
  EXPECT_FALSE(MakeDirs(file)) << "a file is not a folder";

  auto canonical = Canonical(nested / ".." / "c");
  ASSERT_TRUE(canonical) << canonical.error().Text();
  EXPECT_TRUE(canonical->is_absolute());
  EXPECT_EQ(*canonical, fs::canonical(nested));

  // Rename replaces an existing target.
  const fs::path other = dir.Write("a/other", "new");
  ASSERT_TRUE(Rename(other, file));
  EXPECT_EQ(dir.Read("a/file"), "new");
  EXPECT_FALSE(fs::exists(other));

  // Remove takes files (read-only ones too) and empty folders, not full ones.
  ASSERT_TRUE(SetPermissions(file, 0400));
  ASSERT_TRUE(Remove(file)) << "a read-only file goes as well";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(Remove(dir / "a" / "b"));
  ASSERT_TRUE(Remove(nested));
  EXPECT_FALSE(fs::exists(nested));
}

TEST(Env, SetLookUpAndUnsetAlsoForTheCRuntime) {
  const char* name = "HERALD_PLATFORM_TEST_VARIABLE";
  testing::ScopedEnv restore(name, nullptr);
  EXPECT_FALSE(LookupEnv(name));
  EXPECT_EQ(Getenv(name), "");

  const std::string value = "Zoë \xE2\x9C\x93 C:\\Users";
  Setenv(name, value);
  EXPECT_EQ(LookupEnv(name), value);
  // Code that reads the C runtime's copy sees the same value (in ASCII: the
  // runtime's narrow copy on Windows is in the system's code page).
  Setenv(name, "C:\\Users\\a b");
  const char* seen = std::getenv(name);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen), "C:\\Users\\a b");

  Setenv(name, "");
  EXPECT_EQ(LookupEnv(name), std::string()) << "set but empty";
  Unsetenv(name);
  EXPECT_FALSE(LookupEnv(name));
  EXPECT_EQ(std::getenv(name), nullptr);
}

TEST(Process, AliveForThisProcessOnly) {
  EXPECT_TRUE(ProcessAlive(CurrentProcessID()));
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
  }
}

TEST(SingleInstance, SecondStartHandsOverUntilTheLockIsReleased) {
  testing::TempDir dir;
  const std::string id = "herald-test-instance";
  std::atomic<int> shown{0};
  auto first = AcquireSingleInstance(dir / "settings", id, [&] {
    ++shown;
    return true;
  });
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_TRUE(first->lock);
  EXPECT_FALSE(first->handedOver);

  // A later start (another thread, as locks may belong to the thread that
  // took them) finds the first and hands over.
  auto later = [&](const fs::path& folder) {
    return std::async(std::launch::async,
                      [&, folder] { return AcquireSingleInstance(folder, id, nullptr); })
        .get();
  };
  auto second = later(dir / "settings");
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_TRUE(second->handedOver);
  EXPECT_FALSE(second->lock);
  EXPECT_EQ(shown.load(), 1);

  // Another settings folder is another instance.
  auto elsewhere = later(dir / "elsewhere");
  ASSERT_TRUE(elsewhere) << elsewhere.error().Text();
  EXPECT_TRUE(elsewhere->lock);
  elsewhere->lock.reset();

  // Once released, the next start is first.
  first->lock.reset();
  auto next = later(dir / "settings");
  ASSERT_TRUE(next) << next.error().Text();
  EXPECT_TRUE(next->lock);
  EXPECT_FALSE(next->handedOver);
  EXPECT_EQ(shown.load(), 1);
}

// A first launcher that is closing never takes a later start's hand-over:
// the later start waits for the lock and becomes first, as does the start of
// an updated build, which never hands over.
TEST(SingleInstance, ALaterStartWaitsForAClosingFirstToLetGo) {
  testing::TempDir dir;
  const std::string id = "herald-test-closing";
  for (const bool updateRestart : {false, true}) {
    SCOPED_TRACE(updateRestart ? "the start of an updated build" : "a player's second start");
    std::atomic<int> asked{0};
    auto first = AcquireSingleInstance(dir / "settings", id, [&] {
      ++asked;
      return false;  // closing
    });
    ASSERT_TRUE(first && first->lock);
    std::atomic<bool> told{false};
    auto later = std::async(std::launch::async, [&] {
      return AcquireSingleInstance(dir / "settings", id, nullptr,
                                   {.waitForLock = updateRestart, .onWait = [&] { told = true; }});
    });
    for (int i = 0; i < 300 && !told; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(told.load()) << "the player is told the start waits";
    std::this_thread::sleep_for(300ms);
    first->lock.reset();  // the first one has closed
    auto second = later.get();
    ASSERT_TRUE(second) << second.error().Text();
    EXPECT_TRUE(second->lock) << "the later start is first now";
    EXPECT_FALSE(second->handedOver);
    EXPECT_EQ(asked.load(), updateRestart ? 0 : 1);
  }
}

}  // namespace
}  // namespace herald::platform
