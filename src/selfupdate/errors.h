// The error kinds of self-update. Every error that leaves the module wraps
// exactly one of them, so callers and UserMessage classify it by identity.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace herald::selfupdate {

// No metadata address was configured.
inline const Sentinel ErrNotConfigured{"selfupdate: not configured"};
// Metadata, a staged file or a staged path failed a check.
inline const Sentinel ErrVerification{"selfupdate: verification failed"};
// The detached signature of the metadata is missing or does not match. Every
// error that carries it carries ErrVerification too (it is a kind of
// verification failure), so test for it before testing for ErrVerification.
inline const Sentinel ErrSignature{"selfupdate: verification failed: signature check failed"};
// Transport failures, unexpected status codes, disallowed addresses.
inline const Sentinel ErrNetwork{"selfupdate: network failed"};
// The staging directory or the installation failed.
inline const Sentinel ErrInstall{"selfupdate: install failed"};
// The staging directory cannot be made or written. Carries ErrInstall too.
inline const Sentinel ErrStagingFolder{"selfupdate: install failed: staging folder not writable"};
// The volume of the staging directory has too little room for the build.
inline const Sentinel ErrNoSpace{"selfupdate: not enough free space"};
// The running executable's path could not be found.
inline const Sentinel ErrResolveExecutable{"selfupdate: resolve executable failed"};

// The sentence shown to the user for a self-update error; empty for none.
std::string UserMessage(const Error* err);
std::string UserMessage(const std::optional<Error>& err);

// "<kind text>: <detail>", carrying `kind`.
Error KindError(const Sentinel& kind, std::string_view detail);
// "<kind text>: <cause text>", carrying `kind` only: the cause is described,
// not wrapped, so its own identities never change the classification.
Error KindCause(const Sentinel& kind, const Error& cause);
// "<ErrSignature text>: <cause text>", carrying ErrSignature and ErrVerification.
Error SignatureFailure(const Error& cause);

}  // namespace herald::selfupdate
