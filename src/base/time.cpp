#include "base/time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace herald {

std::string FormatTime(Time t) { return IsZero(t) ? "" : FormatRFC3339(t); }

std::string FormatRFC3339(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{secs - days};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

}  // namespace herald
