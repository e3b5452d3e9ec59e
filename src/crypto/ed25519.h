// Ed25519 (RFC 8032, pure variant) verification, and the signing used by the
// operator tools and the tests.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Whether `signature` (64 bytes) is a valid signature of `message` under
// `publicKey` (32 bytes). Wrong sizes verify as false.
bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

struct Ed25519KeyPair {
  std::string seed;       // 32-byte private seed
  std::string publicKey;  // 32 bytes
};

Result<Ed25519KeyPair> Ed25519Generate();
// The key pair of a 32-byte seed.
Result<Ed25519KeyPair> Ed25519FromSeed(std::string_view seed);
Result<std::string> Ed25519Sign(const Ed25519KeyPair& key, std::string_view message);

}  // namespace herald::crypto
