// pe::Parse, the architecture checks and client::MaskedSHA256 on arbitrary
// bytes: none may read out of bounds, overflow or crash, and their answers
// must agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/client.h"
#include "pe/pe.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  auto header = pe::Parse(image);
  auto client = pe::ValidatePE32I386(image);
  auto launcher = pe::ValidateLauncherExecutable(image);
  auto masked = client::MaskedSHA256(image);

  if (!header) {
    require(Is(header.error(), pe::ErrInvalidImage));
    require(!client && Is(client.error(), pe::ErrInvalidImage));
    require(!launcher && Is(launcher.error(), pe::ErrInvalidImage));
    require(!masked && Is(masked.error(), pe::ErrInvalidImage));
    return 0;
  }
  require(header->CharacteristicsOffset + 2 <= size);
  require(client.has_value() ==
          (header->Machine == pe::kMachineI386 && header->Magic == pe::kMagicPE32));
  require(launcher.has_value() ==
          (header->Machine == pe::kMachineAMD64 && header->Magic == pe::kMagicPE32Plus));
  require(masked.has_value() == (header->CharacteristicsOffset + 70 <= size));
  if (!masked) return 0;
  require(masked->size() == 64);

  // Toggling the large-address-aware flag and rewriting the checksum keep the
  // digest, as long as the flag's byte is not also part of the PE header offset
  // at 60..63 (a file header overlapping the DOS header, which real images never have).
  const std::size_t c = header->CharacteristicsOffset;
  if (c >= 60 && c < 64) return 0;
  std::string edited(image);
  edited[c] = static_cast<char>(edited[c] ^ pe::kLargeAddressAware);
  for (std::size_t i = c + 66; i < c + 70; ++i) edited[i] = static_cast<char>(~edited[i]);
  auto again = client::MaskedSHA256(edited);
  require(again && *again == *masked);
  return 0;
}
