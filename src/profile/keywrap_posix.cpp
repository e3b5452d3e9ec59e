/*
 * Keeps the data key in the Secret Service under a random item id, or else inline in the wrapped
 * bytes. The wrapped bytes begin with a marker naming which of the two was used. Unwrap and Forget
 * read that marker, and only the Secret Service form refers to anything outside the bytes. A
 * single process-wide wrapper notes the file-only fallback once.
 */
#include "profile/keywrap_posix.h"

#include <string>

#include "crypto/base64.h"
#include "crypto/random.h"
#include "logging/logging.h"

namespace herald::profile {
namespace {

constexpr std::string_view kServiceMarker = "herald-key:secret-service\n";
constexpr std::string_view kFileMarker = "herald-key:file\n";
constexpr std::size_t kItemIdSize = 32;

// An id must be exactly 32 lowercase hex digits, and anything else is rejected before the service
// is asked.
bool isItemId(std::string_view id) {
  if (id.size() != kItemIdSize) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The wrapped form of a key that lives in the file: the marker, then the key.
crypto::SecretString fileForm(std::string_view key) {
  crypto::SecretString out;
  out.reserve(kFileMarker.size() + key.size());
  out.append(kFileMarker).append(key);
  return out;
}

Result<crypto::SecretString> lookUp(SecretService& service, std::string_view id) {
  if (!isItemId(id)) return Error("secret service: malformed item id");
  // Lookup errors, ErrKeyUnavailable among them, are passed up unchanged so the caller can tell an
  // unavailable service from a damaged store.
  HERALD_ASSIGN_OR_RETURN(std::optional<crypto::SecretString> secret, service.Lookup(id));
  if (!secret) return Error("secret service: no key is saved for this store");
  // The service holds text, so the key was saved in base64 and is decoded back into raw bytes
  // here.
  auto key = crypto::Base64Decode(*secret);
  if (!key) return Error("secret service: the saved key is malformed");
  crypto::SecretString out(*key);
  // The decoded bytes were copied into a SecretString, so the temporary copy is wiped before it is
  // freed.
  crypto::WipeString(*key);
  return out;
}

}  // namespace

PosixKeyWrapper::PosixKeyWrapper(std::shared_ptr<SecretService> service)
    : service_(std::move(service)) {}

void PosixKeyWrapper::noteFilePermissionsOnly() {
  std::call_once(noted_, [] {
    logging::Write(
        "profile: no Secret Service answered; profile passwords are protected by file "
        "permissions only");
  });
}

Result<crypto::SecretString> PosixKeyWrapper::Wrap(std::string_view key) {
  // 16 random bytes give the 32 hex digits that isItemId expects.
  const std::string id = crypto::RandomHex(kItemIdSize / 2);
  std::string secret = crypto::Base64Encode(key);
  const Status stored = service_->Store(id, secret);
  // The base64 copy holds the key, so it is wiped whether or not Store succeeded.
  crypto::WipeString(secret);
  if (!stored) {
    noteFilePermissionsOnly();
    // Any Store error, not only an unavailable service, makes the wrapper fall back to keeping the
    // key in the wrapped bytes.
    return fileForm(key);
  }
  crypto::SecretString out(kServiceMarker);
  out.append(id);
  return out;
}

Result<crypto::SecretString> PosixKeyWrapper::Unwrap(std::string_view wrapped) {
  // The file form is recognised first. Everything after the marker is returned as the key.
  if (wrapped.starts_with(kFileMarker)) {
    noteFilePermissionsOnly();
    return crypto::SecretString(wrapped.substr(kFileMarker.size()));
  }
  if (wrapped.starts_with(kServiceMarker)) {
    return lookUp(*service_, wrapped.substr(kServiceMarker.size()));
  }
  // Any other prefix is reported as an unknown format, which the store treats as corruption.
  return Error("key file: unknown format");
}

Status PosixKeyWrapper::Forget(std::string_view wrapped) {
  // The file form, or an id that is not well formed, names no keyring item, so there is nothing to
  // delete.
  if (!wrapped.starts_with(kServiceMarker)) return Ok();
  const std::string_view id = wrapped.substr(kServiceMarker.size());
  if (!isItemId(id)) return Ok();
  return service_->Clear(id);
}

// One wrapper for the process, so its support-log note comes once.
std::shared_ptr<KeyWrapper> DefaultKeyWrapper() {
  // A function-local static is created once, thread-safely, so every caller shares the once_flag
  // that limits the log note to one line.
  static const std::shared_ptr<KeyWrapper> wrapper =
      std::make_shared<PosixKeyWrapper>(NewLibsecretService());
  return wrapper;
}

}  // namespace herald::profile
