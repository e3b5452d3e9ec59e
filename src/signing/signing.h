// Detached release signatures: which documents must carry one, and checking a
// signature against the release public keys compiled into the build.
//
// Verification keeps no state; any number of threads may verify at once.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::signing {

inline const Sentinel ErrSignatureMismatch{"signing: signature does not match"};
// A build without release keys (a development build, usually) accepts
// unsigned documents from this machine only; anything remote is refused.
inline const Sentinel ErrNoReleaseKey{
    "signing: this launcher build has no release keys, so it accepts documents only from this "
    "machine; to use a remote server, build it with HERALD_RELEASE_KEYS set to the server's "
    "Base64 public key"};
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
// white space ignored) over exactly `document`. Errors: those of
// CheckReleaseKeys; ErrSignatureMismatch otherwise. Never fails open.
Status Verify(std::string_view document, std::string_view signatureFile);

// Whether this build can check signatures at all: ErrNoReleaseKey when it has
// no release key, ErrMalformedReleaseKey when a key does not decode to 32
// bytes. Callers ask before fetching a signature, so a build without keys
// says so rather than reporting the signature it did not need to fetch.
Status CheckReleaseKeys();

// The signature check itself, against `keys` (raw 32-byte Ed25519 public
// keys) tried in order: ErrSignatureMismatch when the signature file does not
// decode to 64 bytes or no key verifies it. The operator tools check a
// signature against one given key with it.
Status VerifyWithKeys(std::span<const std::string> keys, std::string_view document,
                      std::string_view signatureFile);

// The release keys Verify uses: the compiled-in list unless a test installed
// its own.
std::vector<std::string> ReleaseKeys();
// Replaces the compiled-in keys until ResetReleaseKeysForTesting. Tests only.
void SetReleaseKeysForTesting(std::vector<std::string> keys);
void ResetReleaseKeysForTesting();

}  // namespace herald::signing
