/*
 * Tests the RFC 3339 parser and its conversion to Time. The parser's Timestamp counts whole
 * seconds from 0001-01-01T00:00:00Z plus nanoseconds. Parsing is strict: uppercase T and Z, a
 * four-digit year, a colon in the offset, at least one digit after a dot, real calendar dates,
 * hours below 24, minutes and seconds below 60, and no surrounding spaces. Fraction digits beyond
 * nine are cut off, not rounded.
 */
#include <gtest/gtest.h>

#include "base/rfc3339.h"

namespace herald {
namespace {

// Worked: 1970-01-01 is 719162 days after year one, and 719162 × 86400 = 62135596800. An offset is
// subtracted, so 01:00+01:00 is the zero instant and -00:30 adds 1800 seconds. The last second of
// year zero is -1.
TEST(ParseRFC3339, CountsFromYearOne) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::int32_t nanos;
  } cases[] = {
      {"0001-01-01T00:00:00Z", 0, 0},
      {"0001-01-01T01:00:00+01:00", 0, 0},
      {"0001-01-01T00:00:00.000000001Z", 0, 1},
      {"1970-01-01T00:00:00Z", 62135596800, 0},
      {"2024-05-01T12:00:00.5+02:00", 63850154400, 500000000},
      {"2024-02-29T23:59:59-00:30", 63844847999 + 1800, 0},
      {"2000-01-01T00:00:00.1234567899Z", 63082281600, 123456789},
      {"0000-12-31T23:59:59Z", -1, 0},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    // The streamed message is only evaluated on failure, so error() is read only from a failed
    // parse.
    ASSERT_TRUE(t) << c.text << ": " << t.error().Text();
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }
  // IsZero needs both fields to be zero; a tenth of a second past year one is not zero.
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_FALSE(ParseRFC3339("0001-01-01T00:00:00.1Z")->IsZero());
}

TEST(ParseRFC3339, Refusals) {
  for (const char* text : {"",
                           "2024-05-01",
                           "2024-05-01 12:00:00Z",
                           "2024-05-01t12:00:00Z",
                           "2024-05-01T12:00:00z",
                           "2024-05-01T12:00:00",
                           "2024-13-01T12:00:00Z",
                           "2023-02-29T12:00:00Z",
                           "2024-04-31T12:00:00Z",
                           "2024-05-01T24:00:00Z",
                           "2024-05-01T12:60:00Z",
                           "2024-05-01T12:00:60Z",
                           "2024-05-01T12:00:00+24:00",
                           "2024-05-01T12:00:00+02:60",
                           "2024-05-01T12:00:00+0200",
                           "2024-05-01T12:00:00.Z",
                           " 2024-05-01T12:00:00Z",
                           "2024-05-01T12:00:00Z ",
                           "2024-5-01T12:00:00Z",
                           "+024-05-01T12:00:00Z"}) {
    auto t = ParseRFC3339(text);
    EXPECT_FALSE(t) << text;
  }
  // The error quotes the input and names the expected format.
  EXPECT_EQ(ParseRFC3339("x").error().Text(), "parsing time \"x\" as RFC 3339");
}

TEST(ParseRFC3339, ToTimeRoundTripsThroughTheNanosecondForm) {
  for (const char* text : {"2024-05-01T10:00:00.5Z", "1970-01-01T00:00:00Z",
                           "2026-12-15T19:29:18.123456789Z", "1969-12-31T23:59:59.000001Z"}) {
    auto t = ToTime(*ParseRFC3339(text));
    ASSERT_TRUE(t) << text;
    // The formatter writes only the fraction digits needed, and none for whole seconds, so each
    // text comes back unchanged.
    EXPECT_EQ(FormatRFC3339Nano(*t), text);
  }
  // The zero Timestamp converts to a default Time rather than being refused, unlike the year 0100
  // below.
  EXPECT_EQ(ToTime(Timestamp{}), Time{});
  // Time (nanoseconds on every platform we build) cannot reach these.
  EXPECT_FALSE(ToTime(*ParseRFC3339("9999-12-31T23:59:59Z")));
  EXPECT_FALSE(ToTime(*ParseRFC3339("0100-01-01T00:00:00Z")));
}

}  // namespace
}  // namespace herald
