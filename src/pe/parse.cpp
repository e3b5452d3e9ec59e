// Parse: bounds-checked reads of the PE header values.
#include "pe/pe.h"

namespace herald::pe {
namespace {

// Offsets are 64-bit so that L (up to 2^32 - 1) plus a field offset never wraps.
std::uint16_t le16(std::string_view b, std::uint64_t at) {
  // The low byte comes first, so bytes 0x4C 0x01 read as 0x014C. The caller must ensure that at+1
  // is inside `b`.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// Two 16-bit halves, the low half from `at`.
std::uint32_t le32(std::string_view b, std::uint64_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2))
                                                       << 16;
}

}  // namespace

Result<Header> Parse(std::string_view image) {
  const std::uint64_t size = image.size();
  if (size < 64 || image[0] != 'M' || image[1] != 'Z') return ErrInvalidImage;
  // The size check above guarantees offsets 60 to 63 exist.
  const std::uint64_t l = le32(image, 60);
  // l+24 covers the 4-byte signature and the 20-byte file header after it. 64-bit arithmetic keeps
  // a huge l from wrapping.
  if (size < l + 24 || image.substr(l, 4) != std::string_view("PE\0\0", 4)) {
    return ErrInvalidImage;
  }
  const std::uint16_t optionalHeaderSize = le16(image, l + 20);
  if (optionalHeaderSize == 0) return ErrInvalidImage;
  // l+26 covers the Magic read when the optional header is shorter than 2 bytes. The second test
  // requires the whole optional header.
  if (size < l + 26 || size < l + 24 + optionalHeaderSize) return ErrInvalidImage;
  return Header{
      .Machine = le16(image, l + 4),
      .Characteristics = le16(image, l + 22),
      .CharacteristicsOffset = static_cast<std::size_t>(l + 22),
      .Magic = le16(image, l + 24),
      .TimeDateStamp = le32(image, l + 8),
  };
}

}  // namespace herald::pe
