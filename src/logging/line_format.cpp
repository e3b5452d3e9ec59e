/*
 * Builds a timestamped log line by splitting the time point into a calendar date and a time of day
 * with the std::chrono calendar types.
 */
#include "logging/line_format.h"

#include <chrono>

#include <fmt/format.h>

namespace herald::logging {

std::string FormatLine(Time t, std::string_view message) {
  using namespace std::chrono;
  // Flooring, rather than truncating, keeps times before 1970 on the right day: -1 s formats as
  // 1969/12/31 23:59:59.
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss clock{secs - day};
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  line += message;
  if (!message.ends_with('\n')) line += '\n';
  return line;
}

}  // namespace herald::logging
