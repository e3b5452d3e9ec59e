/*
 * Seals and opens data with AES-256-GCM through libgcrypt. Both directions build a GcmCipher,
 * whose Init checks the key and nonce lengths, opens a handle, then feeds in the key, the nonce
 * and the additional data in that order. The handle is closed when the cipher goes out of scope,
 * on every return path. Sealing writes the ciphertext and appends the 16-byte tag, so 5 bytes of
 * plaintext give 21 bytes. Opening splits the trailing tag off again and hands back the plaintext
 * only when the tag matches.
 */
#include "crypto/aes_gcm.h"

#include <gcrypt.h>

#include "crypto/gcrypt_init.h"

namespace herald::crypto {
namespace {

Error gcryError(std::string_view step, gcry_error_t err) {
  std::string text(step);
  text += ": ";
  text += gcry_strerror(err);
  return Error(std::move(text));
}

// An AES-256-GCM context keyed and primed with a nonce and additional
// data; the library wipes the key schedule when the handle is closed.
class GcmCipher {
 public:
  GcmCipher() = default;
  GcmCipher(const GcmCipher&) = delete;
  GcmCipher& operator=(const GcmCipher&) = delete;
  // Closes only a handle that was actually opened; Init resets it to null when opening fails.
  ~GcmCipher() {
    if (hd_ != nullptr) gcry_cipher_close(hd_);
  }

  // The lengths are checked before any handle exists, so a key or nonce of the wrong size makes no
  // library call. A step that fails after the open leaves the handle for the destructor to close.
  Status Init(std::string_view key, std::string_view nonce, std::string_view aad) {
    EnsureGcrypt();
    if (key.size() != kAesGcmKeySize) return Error("aes cipher: invalid key size");
    if (nonce.size() != kAesGcmNonceSize) return Error("gcm: invalid nonce size");
    if (auto err = gcry_cipher_open(&hd_, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0)) {
      hd_ = nullptr;
      return gcryError("aes cipher", err);
    }
    if (auto err = gcry_cipher_setkey(hd_, key.data(), key.size())) {
      return gcryError("aes cipher", err);
    }
    if (auto err = gcry_cipher_setiv(hd_, nonce.data(), nonce.size())) {
      return gcryError("gcm", err);
    }
    if (auto err = gcry_cipher_authenticate(hd_, aad.data(), aad.size())) {
      return gcryError("gcm", err);
    }
    return Ok();
  }

  gcry_cipher_hd_t Handle() const { return hd_; }

 private:
  gcry_cipher_hd_t hd_ = nullptr;
};

}  // namespace

Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view aad) {
  GcmCipher cipher;
  HERALD_TRY(cipher.Init(key, nonce, aad));
  // One buffer holds both parts: the ciphertext in the first plaintext.size() bytes and the tag in
  // the last 16.
  std::string out(plaintext.size() + kAesGcmTagSize, '\0');
  // GCM's final block must be marked before the last encryption call.
  gcry_cipher_final(cipher.Handle());
  if (auto err = gcry_cipher_encrypt(cipher.Handle(), out.data(), plaintext.size(),
                                     plaintext.data(), plaintext.size())) {
    return gcryError("gcm", err);
  }
  if (auto err =
          gcry_cipher_gettag(cipher.Handle(), out.data() + plaintext.size(), kAesGcmTagSize)) {
    return gcryError("gcm", err);
  }
  return out;
}

Result<SecretString> AesGcmOpen(std::string_view key, std::string_view nonce,
                                std::string_view sealed, std::string_view aad) {
  // Input shorter than a tag is refused with the authentication error before any setup. Exactly 16
  // bytes opens to an empty plaintext if the tag checks.
  if (sealed.size() < kAesGcmTagSize) return Error("gcm: message authentication failed");
  GcmCipher cipher;
  HERALD_TRY(cipher.Init(key, nonce, aad));
  const std::size_t n = sealed.size() - kAesGcmTagSize;
  SecretString plain(n, '\0');
  gcry_cipher_final(cipher.Handle());
  // The decrypted bytes are returned only after the tag check below passes; on a mismatch they are
  // discarded with the SecretString.
  if (auto err = gcry_cipher_decrypt(cipher.Handle(), plain.data(), n, sealed.data(), n)) {
    return gcryError("gcm", err);
  }
  if (gcry_cipher_checktag(cipher.Handle(), sealed.data() + n, kAesGcmTagSize) != 0) {
    return Error("gcm: message authentication failed");
  }
  return plain;
}

}  // namespace herald::crypto
