// A manifest's fingerprint: tells whether two loads describe the same release.
#pragma once

#include <string>

#include "base/result.h"
#include "manifest/manifest.h"

namespace herald::app {

// The SHA-256 (lowercase hex) of the parsed manifest encoded again as
// compact JSON, every field in a fixed order: it depends on the content of
// the release, not on the formatting of the document it came from. Kept in
// memory only and compared only with other fingerprints made here.
Result<std::string> fingerprintManifest(const manifest::Manifest& m);

}  // namespace herald::app
