// MaskedSHA256: a digest of eqgame.exe that survives the flag editor and
// checksum rewrites.
#include "client/client.h"
#include "crypto/sha256.h"
#include "pe/pe.h"

namespace herald::client {
namespace {

// From Characteristics: the optional header starts 2 bytes on and its
// CheckSum field lies 64 bytes into it.
constexpr std::size_t kCheckSumFromCharacteristics = 2 + 64;
constexpr std::size_t kCheckSumSize = 4;

}  // namespace

Result<std::string> MaskedSHA256(std::string_view image) {
  HERALD_ASSIGN_OR_RETURN(pe::Header header, pe::Parse(image));
  const std::size_t c = header.CharacteristicsOffset;
  if (image.size() < c + 2) return Error("truncated PE characteristics");
  const std::size_t checkSum = c + kCheckSumFromCharacteristics;
  if (image.size() < checkSum + kCheckSumSize) return Error("truncated PE optional header");

  // The masked copy is hashed piece by piece instead of being made: the
  // caller's bytes stay untouched and a large image is not duplicated.
  const char characteristicsLow = static_cast<char>(image[c] & ~pe::kLargeAddressAware);
  crypto::Sha256 sha;
  sha.Update(image.substr(0, c));
  sha.Update(std::string_view(&characteristicsLow, 1));
  sha.Update(image.substr(c + 1, checkSum - (c + 1)));
  sha.Update(std::string_view("\0\0\0\0", kCheckSumSize));
  sha.Update(image.substr(checkSum + kCheckSumSize));
  return sha.FinishHex();
}

}  // namespace herald::client
