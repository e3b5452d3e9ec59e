// Detached release signatures: which documents must carry one, and checking a
// signature against the release public keys compiled into the build.
//
// Verification keeps no state besides the process-wide DevBuild flag, which the
// process entry sets once before anything is verified; any number of threads
// may verify at once.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::signing {

inline const Sentinel ErrSignatureMismatch{"signing: signature does not match"};
inline const Sentinel ErrNoReleaseKey{"signing: this launcher build has no release signing key"};
inline const Sentinel ErrMalformedReleaseKey{
    "signing: a compiled-in release public key is malformed"};

// Whether a document fetched from `address` must be signed: true for every
// remote source except plain HTTP to the local machine (which needs one too in
// a build stamped with LoopbackNeedsSignature); false for "file" addresses,
// local paths (including Windows drive paths) and unparsable text.
bool Required(std::string_view address);

// A redirect may not lead from an address whose documents need no signature
// to one whose documents do: the need was decided for the first address, so
// following such a redirect would accept an unsigned document from anywhere.
inline const Sentinel ErrRedirectNeedsSignature{
    "signing: redirect from a local address to a remote one"};

// The redirect rule every fetched document shares (configuration, manifests,
// release metadata, feeds): ErrRedirectNeedsSignature when `from` needs no
// signature and `to` does.
Status CheckRedirect(std::string_view from, std::string_view to);

// Succeeds when one of the release keys, tried in order, verifies
// `signatureFile` (the Base64 text of a 64-byte Ed25519 signature, surrounding
// white space ignored) over exactly `document`. Errors: ErrMalformedReleaseKey
// when a key does not decode to 32 bytes; ErrNoReleaseKey when the build has
// no key and is not a development build (a development build without keys
// accepts every document); ErrSignatureMismatch otherwise. Never fails open.
Status Verify(std::string_view document, std::string_view signatureFile);

// The signature check itself, against `keys` (raw 32-byte Ed25519 public
// keys) tried in order: ErrSignatureMismatch when the signature file does not
// decode to 64 bytes or no key verifies it. The operator tools check a
// signature against one given key with it.
Status VerifyWithKeys(std::span<const std::string> keys, std::string_view document,
                      std::string_view signatureFile);

// The process-wide development-build flag. Set once by the process entry from
// the build stamp, before the first verification.
void SetDevBuild(bool dev);
bool DevBuild();

// The release keys Verify uses: the compiled-in list unless a test installed
// its own.
std::vector<std::string> ReleaseKeys();
// Replaces the compiled-in keys until ResetReleaseKeysForTesting. Tests only.
void SetReleaseKeysForTesting(std::vector<std::string> keys);
void ResetReleaseKeysForTesting();

}  // namespace herald::signing
