#include "download/content_range.h"

#include <gtest/gtest.h>

namespace herald::download {
namespace {

TEST(ParseContentRange, ReadsTheStartAndTheTotal) {
  struct Case {
    const char* value;
    std::int64_t start;
    std::optional<std::int64_t> total;
  } cases[] = {
      {"bytes 0-99/100", 0, 100},
      {"bytes 400-999/1000", 400, 1000},
      {"bytes 5-9/*", 5, std::nullopt},
      {"bytes 5-9", 5, std::nullopt},
      {"bytes 5-9/", 5, std::nullopt},
      {"bytes 7-", 7, std::nullopt},  // the end is never read
      {"bytes 7-x/20", 7, 20},        // not even checked
      {"bytes 3-1-2/8", 3, 8},        // the start ends at the first dash
      {"bytes 0-0/9223372036854775807", 0, 9223372036854775807},
  };
  for (const auto& c : cases) {
    auto got = ParseContentRange(c.value);
    ASSERT_TRUE(got) << c.value;
    EXPECT_EQ(got->start, c.start) << c.value;
    EXPECT_EQ(got->total, c.total) << c.value;
  }
}

TEST(ParseContentRange, RefusesWhatDoesNotParse) {
  for (const char* value : {
           "",
           "bytes",
           "bytes ",
           "Bytes 0-9/10",  // the unit is matched exactly
           "bytes=0-9/10",  // the request form
           " bytes 0-9/10",
           "items 0-9/10",
           "bytes 9/10",     // no dash
           "bytes -9/10",    // no start
           "bytes */10",     // the unsatisfied-range form
           "bytes +5-9/10",  // signs are not digits
           "bytes  5-9/10",
           "bytes 5 -9/10",
           "bytes 0-9/ten",
           "bytes 0-9/-10",
           "bytes 0-9/10/11",
           "bytes 0-9/1 0",
           "bytes 9223372036854775808-9/10",  // past 64 bits
           "bytes 0-9/99999999999999999999",
       }) {
    auto got = ParseContentRange(value);
    ASSERT_FALSE(got) << value;
    EXPECT_TRUE(Is(got.error(), ErrInvalidContentRange)) << value;
  }
}

}  // namespace
}  // namespace herald::download
