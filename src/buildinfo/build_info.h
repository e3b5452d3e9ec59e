// Values stamped into the executable at build time (CMake cache variables).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace herald::buildinfo {

// The version stamp, for example "v1.2.4", or "dev" for a development build.
std::string_view Version();
// Base64 Ed25519 release public keys, as configured (entries not yet trimmed).
const std::vector<std::string>& ReleaseKeys();
// Accepted masked client digests (64 lowercase hex characters each).
const std::vector<std::string>& AcceptedDigests();
// The project's patch server host and public web site address.
std::string_view PatchHost();
std::string_view WebsiteURL();
// Whether plain http to the local machine needs a signature too: off in every
// build players get, on in the builds that test the release path end to end.
bool LoopbackNeedsSignature();

}  // namespace herald::buildinfo
