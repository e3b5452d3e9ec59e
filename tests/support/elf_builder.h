// A 64-byte ELF header for tests of the Linux launcher format check.
#pragma once

#include <cstdint>
#include <string>

namespace herald::testing {

// Class (2: 64-bit), byte order (1: little-endian), type (2: executable,
// 3: shared/position-independent) and machine (62: x86-64) as given.
inline std::string BuildELFHeader(unsigned char elfClass = 2, unsigned char data = 1,
                                  std::uint16_t type = 3, std::uint16_t machine = 62) {
  std::string h(64, '\0');
  h.replace(0, 4,
            "\x7f"
            "ELF");
  h[4] = static_cast<char>(elfClass);
  h[5] = static_cast<char>(data);
  h[6] = 1;  // EV_CURRENT
  h[16] = static_cast<char>(type & 0xff);
  h[17] = static_cast<char>(type >> 8);
  h[18] = static_cast<char>(machine & 0xff);
  h[19] = static_cast<char>(machine >> 8);
  return h;
}

}  // namespace herald::testing
