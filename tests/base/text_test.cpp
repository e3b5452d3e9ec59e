/*
 * Checks string helpers and time formatting against Go's rules. Quote keeps printable UTF-8 and
 * escapes control bytes, invalid bytes and non-printing characters such as the zero-width space.
 * TrimSpace also strips Unicode spaces. FormatTime writes whole UTC seconds, and FormatDuration
 * writes Go-style durations.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/time.h"

namespace herald {
namespace {

TEST(Quote, MatchesGoEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xff", R"("\xff")"},
      {" 1.2 ", "\" 1.2 \""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(TrimSpace, TrimsAsciiAndUnicodeSpace) {
  EXPECT_EQ(TrimSpace("  a b \t\r\n"), "a b");
  EXPECT_EQ(TrimSpace("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace(" \n "), "");
}

TEST(FormatTime, Rfc3339UtcWholeSeconds) {
  // The zero Time formats as an empty string, not as a date.
  EXPECT_EQ(FormatTime(Time{}), "");
  // The 999 ms are dropped, not rounded up to the next second.
  Time t = Time{} + std::chrono::seconds(1738346645) + std::chrono::milliseconds(999);
  EXPECT_EQ(FormatTime(t), "2025-01-31T18:04:05Z");
}

TEST(FormatDuration, LargestUnitFirstWithoutTrailingZeros) {
  using namespace std::chrono_literals;
  // Units run from hours down, and a smaller unit is still written as zero once a larger one is
  // present. Fractions lose their trailing zeros.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0ns, "0s"},
      {10ns, "10ns"},
      {1500ns, "1.5\u00b5s"},
      {250ms, "250ms"},
      {1500us, "1.5ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {60s, "1m0s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {2h + 3min + 4500ms, "2h3m4.5s"},
      {-60s, "-1m0s"},
      {1s + 1ns, "1.000000001s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want) << d.count();
}

}  // namespace
}  // namespace herald
