// The few header fields of a Windows PE image that the launcher needs, and the
// processor-architecture checks built on them. Every function takes the whole
// image, never modifies it and keeps no state; any input is safe to pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace herald::pe {

inline const Sentinel ErrInvalidImage{"pe: invalid image"};
inline const Sentinel ErrNotPE32x86{"pe: not PE32 x86"};
inline const Sentinel ErrNotLauncherArchitecture{"pe: not launcher architecture"};

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAMD64 = 0x8664;
inline constexpr std::uint16_t kMagicPE32 = 0x010B;
inline constexpr std::uint16_t kMagicPE32Plus = 0x020B;
// IMAGE_FILE_LARGE_ADDRESS_AWARE in Characteristics.
inline constexpr std::uint16_t kLargeAddressAware = 0x0020;

// The values Parse reads (little-endian in the file; L is the 32-bit value at
// offset 60, where the PE signature starts).
struct Header {
  std::uint16_t Machine = 0;              // at L+4
  std::uint16_t Characteristics = 0;      // at L+22
  std::size_t CharacteristicsOffset = 0;  // L+22 itself
  std::uint16_t Magic = 0;                // optional-header magic, at L+24
  std::uint32_t TimeDateStamp = 0;        // link time stamp, at L+8
};

// Reads the header values. Fails with ErrInvalidImage unless the image has an
// "MZ" header of at least 64 bytes, the "PE\0\0" signature at L, a non-zero
// SizeOfOptionalHeader and enough bytes for the magic and the whole optional
// header.
Result<Header> Parse(std::string_view image);

// Succeeds for a 32-bit x86 PE32 image. Errors: Parse's unchanged, else
// ErrNotPE32x86 wrapped with the offending machine or magic.
Status ValidatePE32I386(std::string_view image);

// Succeeds for a 64-bit x86-64 PE32+ image (a launcher build). Errors: Parse's
// unchanged, else ErrNotLauncherArchitecture wrapped with the machine or magic.
Status ValidateLauncherExecutable(std::string_view image);

}  // namespace herald::pe
