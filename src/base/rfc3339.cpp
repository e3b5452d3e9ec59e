/*
 * Parses RFC 3339 text into a Timestamp counted from year one, and converts such a Timestamp to
 * the system clock's Time. Date and time fields sit at fixed offsets and are range-checked first.
 * The fraction and the zone offset are then read from whatever text remains. The calendar date
 * becomes a day count through a 400-year era formula, and the offset is subtracted last to reach
 * UTC.
 */
#include "base/rfc3339.h"

#include <optional>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number in `digits` (all digits) when it lies in [lo, hi].
std::optional<int> number(std::string_view digits, int lo, int hi) {
  int value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

bool isLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 to the given date of the proleptic Gregorian calendar
// (negative for year 0).
std::int64_t daysSinceYearOne(int year, int month, int day) {
  // Shift the year to start in March so the leap day comes last.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Floors the division for negative years: January of year 0 gives y = -1, so era is (-1 - 399) /
  // 400 = -1 and yoe is 399 rather than a negative count.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  // Days since March 1 within the shifted year: mp counts March as 0, and (153 * mp + 2) / 5 sums
  // the month lengths before it, e.g. mp = 1 (April) gives 31.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // era * 146097 + doe - 306 counts from 0000-03-01 + 306 days = 0001-01-01.
  return era * 146097 + doe - 306;
}

}  // namespace

Result<Timestamp> ParseRFC3339(std::string_view text) {
  auto fail = [&] { return Error(fmt::format("parsing time {} as RFC 3339", Quote(text))); };
  constexpr std::size_t kDateTime = 19;  // "2006-01-02T15:04:05"
  if (text.size() < kDateTime) return fail();
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return fail();
  }
  const auto year = number(text.substr(0, 4), 0, 9999);
  const auto month = number(text.substr(5, 2), 1, 12);
  if (!year || !month) return fail();
  // The day is checked only after year and month parse, because its upper bound needs both:
  // "02-29" passes only in a leap year.
  const auto day = number(text.substr(8, 2), 1, daysIn(*month, *year));
  const auto hour = number(text.substr(11, 2), 0, 23);
  const auto minute = number(text.substr(14, 2), 0, 59);
  const auto second = number(text.substr(17, 2), 0, 59);
  if (!day || !hour || !minute || !second) return fail();
  std::string_view rest = text.substr(kDateTime);

  std::int32_t nanos = 0;
  // A dot with no digit after it stays in rest, so the offset check below rejects it.
  if (rest.size() >= 2 && rest[0] == '.' && isDigit(rest[1])) {
    std::size_t n = 1;
    std::int32_t scale = 100'000'000;
    for (; n < rest.size() && isDigit(rest[n]); ++n) {
      // The first digit is worth 100,000,000 ns, so ".5" gives 500,000,000; after nine digits
      // scale is 0.
      nanos += (rest[n] - '0') * scale;  // digits past nanoseconds are dropped
      scale /= 10;
    }
    rest.remove_prefix(n);
  }

  std::int64_t offset = 0;
  if (rest != "Z") {
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return fail();
    const auto hours = number(rest.substr(1, 2), 0, 23);
    const auto minutes = number(rest.substr(4, 2), 0, 59);
    if (!hours || !minutes) return fail();
    // "+02:00" gives 7200 seconds; it is subtracted below, so 12:00:00+02:00 becomes 10:00:00 UTC.
    offset = (*hours * 60 + *minutes) * 60;
    if (rest[0] == '-') offset = -offset;
  }

  Timestamp t;
  // 0001-01-01T00:00:00Z gives 0; an offset can push the count below zero, as
  // 0001-01-01T00:00:00+01:00 gives -3600.
  t.seconds = daysSinceYearOne(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
              *second - offset;
  t.nanos = nanos;
  return t;
}

std::optional<Time> ToTime(const Timestamp& ts) {
  // Maps to Time's own zero (the system clock's epoch) rather than converting year one, so "unset"
  // survives the conversion.
  if (ts.IsZero()) return Time{};
  // Seconds from 0001-01-01 to the Unix epoch.
  constexpr std::int64_t kUnixEpoch = 62'135'596'800;
  using Ticks = Time::duration;
  const std::int64_t unixSeconds = ts.seconds - kUnixEpoch;
  constexpr std::int64_t kTicksPerSecond = Ticks::period::den / Ticks::period::num;
  // Keeps one second of headroom below the largest Ticks count for the fraction added below; the
  // negative side uses the same bound.
  constexpr std::int64_t kMaxSeconds = Ticks::max().count() / kTicksPerSecond - 1;
  if (unixSeconds > kMaxSeconds || unixSeconds < -kMaxSeconds) return std::nullopt;
  return Time{} + std::chrono::duration_cast<Ticks>(std::chrono::seconds(unixSeconds) +
                                                    std::chrono::nanoseconds(ts.nanos));
}

}  // namespace herald
