/*
 * Computes SHA-256 through libgcrypt digest handles. Sha256 holds one handle behind Impl: the
 * constructor opens it, Update feeds it and Finish reads it, while Sha256Of hashes a whole buffer
 * in one call. SHA256File streams a file through a Sha256 and returns lowercase hex, wrapping any
 * open or read error with the quoted path.
 */
#include "crypto/sha256.h"

#include <gcrypt.h>

#include <vector>

#include "base/strings.h"
#include "crypto/gcrypt_init.h"
#include "platform/file.h"

namespace herald::crypto {

// The handle lives here so the header needs no libgcrypt type.
struct Sha256::Impl {
  gcry_md_hd_t hd = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  EnsureGcrypt();
  gcry_md_open(&impl_->hd, GCRY_MD_SHA256, 0);
}

Sha256::~Sha256() {
  if (impl_->hd != nullptr) gcry_md_close(impl_->hd);
}

void Sha256::Update(std::string_view bytes) {
  gcry_md_write(impl_->hd, bytes.data(), bytes.size());
}

Digest Sha256::Finish() {
  Digest out{};
  const unsigned char* d = gcry_md_read(impl_->hd, GCRY_MD_SHA256);
  std::copy(d, d + out.size(), out.begin());
  return out;
}

std::string Sha256::FinishHex() {
  Digest d = Finish();
  return HexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

Digest Sha256Of(std::string_view bytes) {
  EnsureGcrypt();
  Digest out{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), bytes.data(), bytes.size());
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Digest d = Sha256Of(bytes);
  return HexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

Result<std::string> SHA256File(const std::filesystem::path& path) {
  auto wrap = [&](const Error& cause) {
    return Error::Wrap("hash file " + Quote(PathText(path)), cause);
  };
  auto file = platform::File::OpenRead(path);
  if (!file) return wrap(file.error());
  Sha256 hash;
  // 1 << 20 is 1 MiB, allocated once and reused for every read.
  std::vector<char> buffer(1 << 20);
  while (true) {
    auto n = file->Read(buffer.data(), buffer.size());
    if (!n) return wrap(n.error());
    // A read of zero bytes ends the loop, so an empty file yields the digest of no bytes.
    if (*n == 0) break;
    hash.Update(std::string_view(buffer.data(), *n));
  }
  return hash.FinishHex();
}

}  // namespace herald::crypto
