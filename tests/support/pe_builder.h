// Small synthetic Windows PE images for tests, built in memory so no binary is
// checked in. The images carry a DOS header, the PE signature at
// kTestPESignatureOffset, a file header and a full-size optional header (no
// sections); they are never run, only read.
//
//   std::string client = BuildPE({.largeAddressAware = true, .timeDateStamp = 0x80000000});
//   std::string launcher = BuildPE({.format = PEFormat::kPE32PlusAMD64});
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace herald::testing {

enum class PEFormat {
  kPE32I386,       // a 32-bit x86 image such as eqgame.exe (magic 0x10b, machine 0x14c)
  kPE32PlusAMD64,  // a 64-bit x86-64 image such as the launcher (magic 0x20b, machine 0x8664)
};

struct PEOptions {
  PEFormat format = PEFormat::kPE32I386;
  // IMAGE_FILE_EXECUTABLE_IMAGE; the 32-bit format adds IMAGE_FILE_32BIT_MACHINE.
  // largeAddressAware sets or clears bit 0x20 on top of these.
  std::optional<std::uint16_t> characteristics;
  bool largeAddressAware = false;
  std::uint32_t checkSum = 0;
  std::uint32_t timeDateStamp = 0x5E0BE100;  // 2020-01-01T00:00:00Z
  // Replace the format's machine or optional-header magic (for mismatched images).
  std::optional<std::uint16_t> machine;
  std::optional<std::uint16_t> magic;
  // Bytes after the headers, standing in for code and data.
  std::string body = "synthetic image body";
};

// File offsets inside every built image.
inline constexpr std::size_t kTestPESignatureOffset = 0x80;
inline constexpr std::size_t kTestPECharacteristicsOffset = kTestPESignatureOffset + 22;
inline constexpr std::size_t kTestPECheckSumOffset = kTestPESignatureOffset + 24 + 64;
// Where the headers end and `body` begins, per format.
std::size_t TestPEHeadersSize(PEFormat format);

std::string BuildPE(const PEOptions& options = {});

// Little-endian writes into an image, for tests that damage or edit one.
void PutLE16(std::string& image, std::size_t at, std::uint16_t value);
void PutLE32(std::string& image, std::size_t at, std::uint32_t value);

// Makes `root` a client folder that passes structural verification: eqgame.exe
// holding `exe` and an empty Resources directory. Returns the executable's path.
std::filesystem::path WriteClientFolder(const std::filesystem::path& root,
                                        std::string_view exe = BuildPE());

}  // namespace herald::testing
