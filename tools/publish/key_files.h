// The release key pair on disk. The private key is a PEM "PRIVATE KEY"
// (PKCS #8, RFC 8410) and the public key a PEM "PUBLIC KEY" (X.509
// SubjectPublicKeyInfo): the standard forms, which other Ed25519 tools read
// too, and which cannot be taken for one another.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/ed25519.h"

namespace herald::publish {

inline const Sentinel ErrNotAPrivateKey{"not a private key"};
inline const Sentinel ErrNotAPublicKey{"not a public key"};

std::string EncodePrivateKeyPEM(const crypto::Ed25519KeyPair& key);
std::string EncodePublicKeyPEM(std::string_view publicKey);

// The key pair of a private key file's text. A public key (either form
// accepted by DecodePublicKey) fails with ErrNotAPrivateKey and says so;
// anything else that is not an Ed25519 PEM private key fails too.
Result<crypto::Ed25519KeyPair> DecodePrivateKey(std::string_view text);
// The raw 32-byte public key of a public key file's text: a PEM "PUBLIC KEY"
// or the bare Base64 text of the key (as the build's release key list holds
// it). A private key fails with ErrNotAPublicKey.
Result<std::string> DecodePublicKey(std::string_view text);

// The most a key file holds: ReadKeyFile refuses a larger one.
inline constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;
// How far into its content HoldsPrivateKey looks for a key's PEM label.
inline constexpr std::size_t kKeyLabelScanBytes = 4 * 1024;

// Reads a key file of at most kMaxKeyFileBytes; errors name the path.
Result<std::string> ReadKeyFile(const std::filesystem::path& path);

// Whether a file with this content is a private key: the words "PRIVATE
// KEY" in its first kKeyLabelScanBytes (a PEM private key of any kind and any
// tool, after whatever comes before it), or, for content of at most
// kMaxKeyFileBytes, a key DecodePrivateKey reads or the same PKCS #8 key as
// DER bytes or their bare Base64 text. A file larger than a key file can be
// needs only its first kKeyLabelScanBytes passed.
bool HoldsPrivateKey(std::string_view content);

}  // namespace herald::publish
