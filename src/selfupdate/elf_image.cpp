/*
 * Checks a downloaded Linux build's ELF header against the one target the launcher accepts.
 * ValidateELFLauncher reads the identification bytes directly, then the type and machine fields
 * through le16. Each mismatch goes through refusal, which reports the field name and its value.
 */
#include "selfupdate/elf_image.h"

#include <cstdint>

#include <fmt/format.h>

namespace herald::selfupdate {
namespace {

constexpr std::size_t kELF64HeaderSize = 64;
constexpr unsigned char kClass64 = 2;         // EI_CLASS: ELFCLASS64
constexpr unsigned char kLittleEndian = 1;    // EI_DATA: ELFDATA2LSB
constexpr std::uint16_t kTypeExec = 2;        // ET_EXEC
constexpr std::uint16_t kTypeDyn = 3;         // ET_DYN (position-independent executables)
constexpr std::uint16_t kMachineX86_64 = 62;  // EM_X86_64

// Little-endian 16-bit read at `at`. The caller keeps at + 1 inside the image; the 64-byte minimum
// covers offsets 16 to 19.
std::uint16_t le16(std::string_view image, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image[at]) |
                                    (static_cast<unsigned char>(image[at + 1]) << 8));
}

// Example: a machine value of 40 gives "<ErrNotELFLauncher text>: machine 0x28", carrying only
// ErrNotELFLauncher.
Error refusal(std::string_view what, unsigned value) {
  return Error::Wrapping(fmt::format("{}: {} {:#x}", ErrNotELFLauncher.text, what, value),
                         {Error(ErrNotELFLauncher)});
}

}  // namespace

Status ValidateELFLauncher(std::string_view image) {
  // The literal is split so that "E" is not swallowed into the \x7f escape. The length test comes
  // first, so every fixed offset below stays in range.
  if (image.size() < kELF64HeaderSize || !image.starts_with("\x7f"
                                                            "ELF"))
    return ErrInvalidELF;
  const auto elfClass = static_cast<unsigned char>(image[4]);
  const auto data = static_cast<unsigned char>(image[5]);
  if (elfClass != kClass64) return refusal("class", elfClass);
  if (data != kLittleEndian) return refusal("byte order", data);
  // Type is at offset 16 and machine at 18. Both are read little-endian, which the byte-order
  // check just guaranteed.
  const std::uint16_t type = le16(image, 16);
  if (type != kTypeExec && type != kTypeDyn) return refusal("type", type);
  const std::uint16_t machine = le16(image, 18);
  if (machine != kMachineX86_64) return refusal("machine", machine);
  return Ok();
}

}  // namespace herald::selfupdate
