// The names Windows opens as devices in every folder.
#include <array>

#include "base/strings.h"
#include "manifest/manifest.h"

namespace herald::manifest {

bool IsReservedDeviceName(std::string_view segment) {
  // Windows looks at the name before the first dot, trailing spaces ignored:
  // "nul", "NUL.txt", "con .txt" and "aux..dll" all open the device.
  std::string stem = ToLowerASCII(segment.substr(0, segment.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (stem == device) return true;
  }
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // The superscript digits one, two and three (UTF-8) count as digits too.
  static constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2",
                                                                    "\xC2\xB3"};
  for (std::string_view superscript : kSuperscripts) {
    if (number == superscript) return true;
  }
  return false;
}

}  // namespace herald::manifest
