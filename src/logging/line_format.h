// The layout of one support log line.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"

namespace herald::logging {

// "YYYY/MM/DD HH:MM:SS <message>" with the time in UTC, ending in exactly the
// message's own line end or an added "\n".
std::string FormatLine(Time t, std::string_view message);

}  // namespace herald::logging
