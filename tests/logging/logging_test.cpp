/*
 * Exercises the process-wide logger: Init opens or creates herald.log in a folder and may set a
 * home to mask, Printf formats and appends one timestamped line, and Close stops writing. The
 * tests cover owner-only permissions, appending, rotation above kRotateBytes and masking, both
 * given and taken from the environment. They also cover a failed Init that keeps the log already
 * open, switching files on a second Init, and whole lines under concurrent writers. The logger's
 * state is shared by the whole process, so TearDown closes it after every test.
 */
#include "logging/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/system_info.h"
#include "support/temp_dir.h"

namespace herald::logging {
namespace {

namespace fs = std::filesystem;

// Splits on '\n'; getline adds no empty piece after the final newline, so "a\nb\n" yields two
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The module is process-wide; every test leaves it closed.
class LoggingTest : public ::testing::Test {
 protected:
  // Close runs even after a failed assertion, so the next test starts with no log open.
  void TearDown() override { Close(); }
};

TEST_F(LoggingTest, WritesTimestampedLinesToOwnerOnlyFile) {
  testing::TempDir tmp;
  const fs::path dir = tmp / "settings" / "logs";
  // std::nullopt asks for no home mask, so paths in these messages stay as written.
  ASSERT_TRUE(Init(dir, std::nullopt).has_value());
  EXPECT_EQ(Dir(), dir);
  Printf("startup: version {} in {}", "v1.2.4", 3);
  Printf("config: done\n");
  Close();

  auto got = lines(tmp.Read("settings/logs/herald.log"));
  ASSERT_EQ(got.size(), 2u);
  const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_TRUE(std::regex_search(got[0], stamp, std::regex_constants::match_continuous));
  // substr(20) skips the timestamp: "2025/01/31 18:04:05 " is 19 characters plus its space.
  EXPECT_EQ(got[0].substr(20), "startup: version v1.2.4 in 3");
  EXPECT_EQ(got[1].substr(20), "config: done");

  // On Windows the mode-bit checks below would mean nothing, so the test ends here.
  if (std::string_view(platform::OSName()) == "windows") {
    GTEST_SKIP() << "Windows has no mode bits: the log is private through the access rules of "
                    "the user's profile";
  }
  auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  // Init creates each missing folder as owner-only, the parent "settings" as well as "logs"; the
  // file itself is owner read and write only.
  EXPECT_EQ(perms(dir), fs::perms::owner_all);
  EXPECT_EQ(perms(tmp / "settings"), fs::perms::owner_all);
  EXPECT_EQ(perms(dir / "herald.log"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LoggingTest, AppendsToExistingLog) {
  testing::TempDir dir;
  dir.Write("herald.log", "earlier line\n");
  ASSERT_TRUE(Init(dir.Path(), std::nullopt).has_value());
  Printf("later line");
  Close();
  auto got = lines(dir.Read("herald.log"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "earlier line");
  EXPECT_TRUE(got[1].ends_with(" later line"));
}

TEST_F(LoggingTest, RotatesOnlyAboveFiveMebibytes) {
  struct Case {
    std::uint64_t size;
    bool rotated;
  } cases[] = {{0, false}, {kRotateBytes, false}, {kRotateBytes + 1, true}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string old(c.size, 'o');
    dir.Write("herald.log", old);
    // herald.1.log starts with "older", so a rotation shows up as that content being replaced by
    // the old log.
    dir.Write("herald.1.log", "older");
    ASSERT_TRUE(Init(dir.Path(), std::nullopt).has_value());
    Printf("new");
    Close();
    const std::string current = dir.Read("herald.log");
    if (c.rotated) {
      EXPECT_EQ(dir.Read("herald.1.log"), old) << c.size;
      EXPECT_EQ(lines(current).size(), 1u) << c.size;
    } else {
      EXPECT_EQ(dir.Read("herald.1.log"), "older") << c.size;
      // 24 bytes are added: the 20-byte timestamp prefix, the 3 bytes of "new" and 1 newline.
      EXPECT_EQ(current.size(), c.size + 24) << c.size;  // timestamp, space, "new", line end
    }
  }
}

TEST_F(LoggingTest, MasksHomeDirectory) {
  testing::TempDir dir;
  // Both slash forms of the given home are masked, and the case is ignored.
  ASSERT_TRUE(Init(dir.Path(), R"(C:\Users\Ann)").has_value());
  Printf("patch: {} and {}", R"(C:\users\ann\x)", "C:/Users/Ann/y");
  Close();
  auto got = lines(dir.Read("herald.log"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(20), R"(patch: %USERPROFILE%\x and %USERPROFILE%/y)");

  // A new Init replaces the mask; a drive-root home masks nothing.
  ASSERT_TRUE(Init(dir.Path(), R"(C:\)").has_value());
  Printf(R"(C:\Users\Ann\z)");
  Close();
  got = lines(dir.Read("herald.log"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].substr(20), R"(C:\Users\Ann\z)");
}

// Without a home argument, Init takes the home from the environment; HOME and USERPROFILE both get
// the same path, so the test holds on either platform.
TEST_F(LoggingTest, SystemHomeIsMaskedByDefault) {
  testing::TempDir dir;
  const std::string home = (dir / "home" / "ann").string();
  testing::ScopedEnv env("HOME", home.c_str());
  testing::ScopedEnv profile("USERPROFILE", home.c_str());  // the home folder on Windows
  ASSERT_TRUE(Init(dir / "logs").has_value());
  // The message joins the home and the file with '/', and the expected text shows the home still
  // masked.
  Printf("config: read {}/launcher_config.json", home);
  Close();
  EXPECT_TRUE(
      dir.Read("logs/herald.log").ends_with(" config: read %USERPROFILE%/launcher_config.json\n"));
}

// Printf with no open log writes nothing, whether the log was closed or Init failed, and Dir keeps
// reporting the last folder that opened.
TEST_F(LoggingTest, NothingIsWrittenWithoutAnOpenLog) {
  testing::TempDir dir;
  ASSERT_TRUE(Init(dir / "a", std::nullopt).has_value());
  Printf("one");
  Close();
  Printf("after close");
  EXPECT_EQ(Dir(), dir / "a");
  EXPECT_EQ(lines(dir.Read("a/herald.log")).size(), 1u);

  // A failed Init with no log open leaves logging off.
  dir.Write("blocked", "a file, not a folder");
  // A regular file at the log folder's path makes folder creation fail.
  EXPECT_FALSE(Init(dir / "blocked", std::nullopt).has_value());
  Printf("after failed init");
  EXPECT_EQ(Dir(), dir / "a");
  EXPECT_EQ(lines(dir.Read("a/herald.log")).size(), 1u);
}

// An Init that fails while a log is open leaves that log open and in use.
TEST_F(LoggingTest, FailedInitKeepsCurrentLog) {
  testing::TempDir dir;
  ASSERT_TRUE(Init(dir / "a", std::nullopt).has_value());
  dir.Write("blocked", "x");
  auto st = Init(dir / "blocked" / "logs", std::nullopt);
  ASSERT_FALSE(st.has_value());
  Printf("still here");
  EXPECT_EQ(Dir(), dir / "a");
  Close();
  EXPECT_TRUE(dir.Read("a/herald.log").ends_with(" still here\n"));
}

// A second successful Init closes the first file, so "second" never reaches a/herald.log.
TEST_F(LoggingTest, ReinitSwitchesFiles) {
  testing::TempDir dir;
  ASSERT_TRUE(Init(dir / "a", std::nullopt).has_value());
  Printf("first");
  ASSERT_TRUE(Init(dir / "b", std::nullopt).has_value());
  Printf("second");
  Close();
  EXPECT_TRUE(dir.Read("a/herald.log").ends_with(" first\n"));
  EXPECT_TRUE(dir.Read("b/herald.log").ends_with(" second\n"));
  EXPECT_EQ(lines(dir.Read("a/herald.log")).size(), 1u);
}

// Eight threads each write 200 lines with a 300-byte payload. The test expects exactly 1600 lines,
// each matching the whole pattern, so no line may be split by or merged with another thread's
// line.
TEST_F(LoggingTest, ConcurrentLinesNeverInterleave) {
  testing::TempDir dir;
  ASSERT_TRUE(Init(dir.Path(), std::nullopt).has_value());
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Printf("t{} i{} {}", t, i, payload);
    });
  }
  for (auto& th : threads) th.join();
  Close();

  auto got = lines(dir.Read("herald.log"));
  ASSERT_EQ(got.size(), std::size_t{kThreads * kLines});
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} t\d i\d+ p{300})");
  for (const auto& l : got) ASSERT_TRUE(std::regex_match(l, line)) << l;
}

}  // namespace
}  // namespace herald::logging
