/*
 * Tests the start-up wait for an earlier process. The pid is read only from the argument right
 * after the first --wait-pid flag and must be decimal. The injected liveness check is polled until
 * the process is gone or the limit passes. The platform liveness check is also tried against this
 * process and impossible pids.
 */
#include "selfupdate/wait_for_pid.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace herald::selfupdate {
namespace {

using namespace std::chrono_literals;

TEST(WaitForPID, WaitsOnlyForADecimalPidAfterTheFlag) {
  struct Case {
    std::vector<std::string> args;
    std::int64_t wantPid;  // 0: no wait
  } cases[] = {
      {{}, 0},
      {{"--wait-pid"}, 0},
      {{"--serve", "--wait-pid"}, 0},
      {{"--wait-pid", "12x"}, 0},
      {{"--wait-pid", ""}, 0},
      {{"--wait-pid", "4242"}, 4242},
      {{"--serve", "--wait-pid", "77", "--wait-pid", "88"}, 77},
  };
  for (const auto& c : cases) {
    std::int64_t asked = 0;
    int calls = 0;
    // The fake reports the process alive twice, so a valid pid means exactly three polls, and a
    // missing or malformed pid means none.
    waitForPID(c.args, {.processAlive =
                            [&](std::int64_t pid) {
                              asked = pid;
                              return ++calls < 3;  // alive for two polls, then gone
                            },
                        .limit = 5s,
                        .poll = 1ms});
    EXPECT_EQ(asked, c.wantPid);
    EXPECT_EQ(calls, c.wantPid == 0 ? 0 : 3);
  }
}

TEST(WaitForPID, GivesUpAtTheLimit) {
  auto start = std::chrono::steady_clock::now();
  // A process that never exits makes the wait end at the limit, not before it.
  waitForPID({"--wait-pid", "1"},
             {.processAlive = [](std::int64_t) { return true; }, .limit = 150ms, .poll = 10ms});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 5s);
}

TEST(ProcessAlive, SeesThisProcessAndNotAnImpossiblePid) {
  EXPECT_TRUE(platform::ProcessAlive(platform::CurrentProcessID()));
  EXPECT_FALSE(platform::ProcessAlive(0));
  EXPECT_FALSE(platform::ProcessAlive(-5));
  EXPECT_FALSE(platform::ProcessAlive(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace herald::selfupdate
