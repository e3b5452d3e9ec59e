/*
 * Formats system-clock instants as RFC 3339 text in UTC, and durations in a compact unit form.
 * FormatRFC3339 splits an instant into whole days and the time of day through std::chrono's
 * calendar types. FormatRFC3339Nano uses it for the whole seconds and inserts the trimmed fraction
 * before the trailing "Z". FormatDuration uses a single unit below one second and an hours,
 * minutes and seconds breakdown above it, with withFraction printing a scaled integer as a
 * decimal.
 */
#include "base/time.h"

#include <cstdint>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace herald {

std::string FormatTime(Time t) { return IsZero(t) ? "" : FormatRFC3339(t); }

std::string FormatRFC3339(Time t) {
  // Floor rather than truncate, so an instant one second before the epoch prints as
  // 1969-12-31T23:59:59Z.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{secs - days};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

std::string FormatRFC3339Nano(Time t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string text = FormatRFC3339(secs);
  if (nanos == 0) return text;
  std::string fraction = fmt::format(".{:09d}", nanos);
  // Since nanos is not zero, at least one digit survives: ".500000000" becomes ".5", inserted just
  // before the "Z".
  fraction.erase(fraction.find_last_not_of('0') + 1);
  text.insert(text.size() - 1, fraction);
  return text;
}

namespace {

// `value` counted in units of 10^-digits, as "<whole>[.<fraction>]" without
// trailing zeros in the fraction.
std::string withFraction(std::uint64_t value, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string text = std::to_string(value / scale);
  if (const std::uint64_t rest = value % scale; rest != 0) {
    // Pads the remainder to `digits` places: 1,500 ns with 3 digits gives whole part 1, remainder
    // "500", trimmed to "5", so "1.5".
    std::string fraction = fmt::format("{:0{}d}", rest, digits);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  constexpr std::uint64_t kMinute = 60 * kSecond;
  if (d.count() == 0) return "0s";
  const bool negative = d.count() < 0;
  const auto magnitude = static_cast<std::uint64_t>(d.count());
  // Negates in unsigned arithmetic, so even the most negative count yields its true magnitude.
  const std::uint64_t ns = negative ? ~magnitude + 1 : magnitude;
  std::string text;
  if (ns < kMicro) {
    text = std::to_string(ns) + "ns";
  } else if (ns < kMilli) {
    text = withFraction(ns, 3) + "\u00b5s";
  } else if (ns < kSecond) {
    text = withFraction(ns, 6) + "ms";
  } else {
    // 7,384.5 s gives "4.5s" here, then 123 minutes add "3m" and "2h", making "2h3m4.5s"; exactly
    // 60 s gives "1m0s".
    text = withFraction(ns % kMinute, 9) + "s";
    if (const std::uint64_t minutes = ns / kMinute; minutes > 0) {
      text = std::to_string(minutes % 60) + "m" + text;
      if (minutes >= 60) text = std::to_string(minutes / 60) + "h" + text;
    }
  }
  return negative ? "-" + text : text;
}

}  // namespace herald
