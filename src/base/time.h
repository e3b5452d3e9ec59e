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

}  // namespace herald
