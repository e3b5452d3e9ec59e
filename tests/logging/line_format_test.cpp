/*
 * Checks that FormatLine renders a time and message as "YYYY/MM/DD HH:MM:SS message". Milliseconds
 * are dropped and the line ends in exactly one newline: one already at the end is not doubled,
 * while newlines inside the message stay.
 */
#include "logging/line_format.h"

#include <gtest/gtest.h>

#include <chrono>

namespace herald::logging {
namespace {

// Builds a system-clock time from calendar fields, with milliseconds defaulting to zero so most
// rows need not name them.
Time at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         milliseconds{ms};
}

TEST(FormatLine, DateTimeMessageAndOneLineEnd) {
  struct Case {
    Time t;
    const char* message;
    const char* want;
  } cases[] = {
      {at(2025, 1, 31, 18, 4, 5), "startup: ready", "2025/01/31 18:04:05 startup: ready\n"},
      {at(2025, 1, 31, 18, 4, 5, 999), "x\n", "2025/01/31 18:04:05 x\n"},
      {at(2024, 2, 29, 0, 0, 0), "", "2024/02/29 00:00:00 \n"},
      {at(2099, 12, 31, 23, 59, 59), "a\nb", "2099/12/31 23:59:59 a\nb\n"},
  };
  // The 999 ms row still prints 18:04:05, so the seconds are cut, not rounded.
  for (const auto& c : cases) EXPECT_EQ(FormatLine(c.t, c.message), c.want);
}

}  // namespace
}  // namespace herald::logging
