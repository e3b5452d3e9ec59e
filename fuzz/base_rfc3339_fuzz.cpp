// ParseRFC3339 on arbitrary text: what it accepts has the fixed layout it
// promises, its instant agrees with the calendar arithmetic of <chrono> for
// the same fields, and where Time can hold the instant, formatting it and
// parsing the text again gives the same instant back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/rfc3339.h"
#include "base/time.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

int field(std::string_view text, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    require(text[i] >= '0' && text[i] <= '9');
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The instant of accepted `text`, in seconds since 0001-01-01T00:00:00Z, from
// <chrono>'s calendar.
std::int64_t chronoSeconds(std::string_view text) {
  using namespace std::chrono;
  const year_month_day date{year(field(text, 0, 4)), month(unsigned(field(text, 5, 2))),
                            day(unsigned(field(text, 8, 2)))};
  require(date.ok());
  const auto days = (sys_days(date) - sys_days(year(1) / January / 1)).count();
  std::int64_t seconds = std::int64_t(days) * 86400 + field(text, 11, 2) * 3600 +
                         field(text, 14, 2) * 60 + field(text, 17, 2);
  if (!text.ends_with('Z')) {
    const std::string_view zone = text.substr(text.size() - 6);
    const int offset = (field(zone, 1, 2) * 60 + field(zone, 4, 2)) * 60;
    seconds -= zone[0] == '-' ? -offset : offset;
  }
  return seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ts = ParseRFC3339(text);
  if (!ts) return 0;

  require(text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
          text[13] == ':' && text[16] == ':');
  require(ts->nanos >= 0 && ts->nanos <= 999'999'999);
  require(ts->seconds == chronoSeconds(text));

  const auto time = ToTime(*ts);
  if (!time || ts->IsZero()) return 0;  // the zero Timestamp stands for "unset"
  const std::string formatted = FormatRFC3339Nano(*time);
  auto again = ParseRFC3339(formatted);
  require(again.has_value());
  require(again->seconds == ts->seconds && again->nanos == ts->nanos);
  return 0;
}
