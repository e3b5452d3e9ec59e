/*
 * Wraps the data key with DPAPI, mixing in fixed entropy and forbidding any prompt. The output
 * blob the system allocates is copied into a SecretString, then wiped and freed. Forget is not
 * overridden, because nothing is kept outside the wrapped bytes.
 */
#include "profile/keywrap_win.h"

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <memory>
#include <system_error>

namespace herald::profile {
namespace {

// DATA_BLOB takes a non-const pointer, so const is cast away for the input blob.
DATA_BLOB blobOf(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system's output copied out, then wiped and freed.
crypto::SecretString takeOutput(DATA_BLOB& out) {
  // The system allocated this buffer and it holds the key (or its protected form), so it is copied
  // first, zeroed, and only then released with LocalFree.
  crypto::SecretString bytes(
      std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

Error dpapiError(std::string_view step) {
  // GetLastError is read here, immediately after the failing DPAPI call, before anything else can
  // change it.
  const std::error_code code(static_cast<int>(GetLastError()), std::system_category());
  return Error::Wrap(step, Error::System(code.message(), code));
}

}  // namespace

Result<crypto::SecretString> DPAPIWrapper::Wrap(std::string_view key) {
  DATA_BLOB in = blobOf(key);
  DATA_BLOB entropy = blobOf(kDPAPIEntropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return dpapiError("dpapi protect");
  }
  return takeOutput(out);
}

Result<crypto::SecretString> DPAPIWrapper::Unwrap(std::string_view wrapped) {
  DATA_BLOB in = blobOf(wrapped);
  DATA_BLOB entropy = blobOf(kDPAPIEntropy);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return dpapiError("dpapi unprotect");
  }
  return takeOutput(out);
}

// The wrapper keeps no state, so each call can return a new instance.
std::shared_ptr<KeyWrapper> DefaultKeyWrapper() { return std::make_shared<DPAPIWrapper>(); }

}  // namespace herald::profile
