// Wall-clock time and its text forms.
#pragma once

#include <chrono>
#include <string>

namespace herald {

using Time = std::chrono::system_clock::time_point;

// The zero Time stands for "unset".
inline bool IsZero(Time t) { return t == Time{}; }

// RFC 3339 in UTC with whole seconds and a "Z" suffix; "" for the zero time.
std::string FormatTime(Time t);
// The same form for every instant, the zero time included
// ("1970-01-01T00:00:00Z"), where a value of zero is real data.
std::string FormatRFC3339(Time t);
// RFC 3339 in UTC with the fraction of the second when it is not zero
// (without trailing zeros, at most nine digits) and a "Z" suffix.
std::string FormatRFC3339Nano(Time t);

// A duration in the compact form messages use: "1m0s", "2h3m4.5s", "1.5s",
// "250ms", "1.5µs", "10ns", "0s" (the largest unit first, trailing zeros of
// the seconds' fraction dropped, sub-second values in a single unit).
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace herald
