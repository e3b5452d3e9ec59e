// Resolving a redirect's Location against the address that answered with it
// (RFC 3986, section 5.2), for the WinHTTP backend, which has no resolver of
// its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace herald::net {

// The absolute address `reference` names relative to the absolute address
// `base`; nullopt when `base` is not absolute. Schemes are not checked, so a
// redirect to an address the client cannot fetch still resolves and reaches
// the redirect policy.
std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference);

}  // namespace herald::net
