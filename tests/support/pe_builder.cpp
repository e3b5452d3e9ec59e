/*
 * Builds PE headers in a zero-filled string and appends the caller's body: a DOS header pointing
 * at the PE signature, the 20-byte file header, then a full optional header. TestPEHeadersSize and
 * the exported offsets derive from the same kTestPESignatureOffset, so later PutLE16 or PutLE32
 * edits land on fields BuildPE wrote.
 */
#include "support/pe_builder.h"

#include <fstream>

namespace herald::testing {
namespace {

constexpr std::size_t kFileHeaderSize = 20;

std::uint16_t optionalHeaderSize(PEFormat format) {
  // 224 and 240 are the optional-header sizes with 16 data directories for PE32 and PE32+; for
  // PE32 the headers end at 0x80 + 4 + 20 + 224 = 376.
  return format == PEFormat::kPE32I386 ? 224 : 240;
}

}  // namespace

void PutLE16(std::string& image, std::size_t at, std::uint16_t value) {
  // at() throws std::out_of_range for a write past the image's end rather than growing it.
  image.at(at) = static_cast<char>(value & 0xFF);
  image.at(at + 1) = static_cast<char>(value >> 8);
}

void PutLE32(std::string& image, std::size_t at, std::uint32_t value) {
  PutLE16(image, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutLE16(image, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::size_t TestPEHeadersSize(PEFormat format) {
  return kTestPESignatureOffset + 4 + kFileHeaderSize + optionalHeaderSize(format);
}

std::string BuildPE(const PEOptions& o) {
  const bool pe32 = o.format == PEFormat::kPE32I386;
  std::string image(TestPEHeadersSize(o.format), '\0');

  // DOS header and a stub message, as linkers write them.
  image[0] = 'M';
  image[1] = 'Z';
  PutLE32(image, 60, kTestPESignatureOffset);
  image.replace(64, 39, "This program cannot be run in DOS mode.");

  const std::size_t l = kTestPESignatureOffset;
  image.replace(l, 4, std::string_view("PE\0\0", 4));
  PutLE16(image, l + 4, o.machine.value_or(pe32 ? 0x014C : 0x8664));
  PutLE32(image, l + 8, o.timeDateStamp);
  PutLE16(image, l + 20, optionalHeaderSize(o.format));
  std::uint16_t characteristics = o.characteristics.value_or(pe32 ? 0x0102 : 0x0002);
  // Applied after the default or override, so largeAddressAware wins over an explicit
  // characteristics value.
  if (o.largeAddressAware) {
    characteristics |= 0x0020;
  } else {
    characteristics &= static_cast<std::uint16_t>(~0x0020);
  }
  PutLE16(image, l + 22, characteristics);

  const std::size_t opt = l + 4 + kFileHeaderSize;
  PutLE16(image, opt, o.magic.value_or(pe32 ? 0x010B : 0x020B));
  PutLE32(image, opt + 16, 0x1000);  // AddressOfEntryPoint
  PutLE32(image, opt + 32, 0x1000);  // SectionAlignment
  PutLE32(image, opt + 36, 0x200);   // FileAlignment
  PutLE32(image, opt + 64, o.checkSum);
  PutLE16(image, opt + 68, 2);                  // Subsystem: Windows GUI
  // PE32+ widens the four stack and heap size fields to eight bytes, moving this count from 92 to
  // 108.
  PutLE32(image, opt + (pe32 ? 92 : 108), 16);  // NumberOfRvaAndSizes
  return image + o.body;
}

std::filesystem::path WriteClientFolder(const std::filesystem::path& root, std::string_view exe) {
  std::filesystem::create_directories(root / "Resources");
  std::filesystem::path path = root / "eqgame.exe";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(exe.data(), static_cast<std::streamsize>(exe.size()));
  return path;
}

}  // namespace herald::testing
