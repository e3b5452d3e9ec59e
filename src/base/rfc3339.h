// Reading RFC 3339 date-times ("2024-05-01T12:00:00.5+02:00").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace herald {

// An instant read from RFC 3339 text, counted from 0001-01-01T00:00:00Z so
// that every four-digit year (0000 to 9999) fits; Time cannot hold them all.
struct Timestamp {
  std::int64_t seconds = 0;  // whole seconds since 0001-01-01T00:00:00Z (UTC)
  std::int32_t nanos = 0;    // 0 to 999,999,999

  // Whether this is the zero instant 0001-01-01T00:00:00Z, whatever the offset
  // it was written with.
  bool IsZero() const { return seconds == 0 && nanos == 0; }
};

// Parses exactly "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)": an upper
// case "T" and "Z", two-digit fields within their ranges (the day within its
// month, no leap second), any number of fraction digits (nanoseconds kept),
// offsets below 24 hours. No white space is trimmed. Errors read
// `parsing time "<text>" as RFC 3339`.
Result<Timestamp> ParseRFC3339(std::string_view text);

// The instant as a Time, or nullopt when Time's range cannot hold it. The zero
// Timestamp becomes the zero Time ("unset").
std::optional<Time> ToTime(const Timestamp& ts);

}  // namespace herald
