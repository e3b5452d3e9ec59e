// Ed25519 verification on arbitrary keys, signatures and message lengths
// (across the 64 KiB mark): it may answer false, never crash. Signing with a
// seed taken from the input must verify, and a changed signature must not.
//
// Input: two bytes giving the message length in units of 4 bytes (up to
// 256 KiB), 32 bytes of key, 64 bytes of signature, then the message pattern,
// repeated up to the length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald::crypto;
  constexpr std::size_t kHeader = 2 + kEd25519PublicKeySize + kEd25519SignatureSize;
  if (size < kHeader) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = (std::size_t{data[0]} | std::size_t{data[1]} << 8) * 4;
  const std::string_view key = input.substr(2, kEd25519PublicKeySize);
  const std::string_view signature = input.substr(2 + kEd25519PublicKeySize, kEd25519SignatureSize);
  const std::string_view pattern = input.substr(kHeader);
  std::string message(length, '\0');
  for (std::size_t i = 0; i < length && !pattern.empty(); ++i)
    message[i] = pattern[i % pattern.size()];

  const bool given = Ed25519Verify(key, message, signature);

  auto pair = Ed25519FromSeed(key);
  require(pair.has_value());
  auto made = Ed25519Sign(*pair, message);
  require(made.has_value());
  require(Ed25519Verify(pair->publicKey, message, *made));
  // The input's signature verifies under the derived key only if it is the
  // one signing made (Ed25519 signatures are deterministic and S is reduced).
  require(Ed25519Verify(pair->publicKey, message, signature) == (signature == *made));
  if (given) require(key.size() == kEd25519PublicKeySize);
  return 0;
}
