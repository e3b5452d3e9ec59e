// The login host file eqhost.txt in the client folder: which login hosts are
// acceptable and the exact bytes written. The module keeps no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::eqhost {

// The port the RoF2 client logs in on.
inline constexpr std::string_view kLoginPort = "5999";

inline const Sentinel ErrInvalidHost{"login host is invalid"};
inline const Sentinel ErrMissingPort{"login host must include :5999 port"};

// A login host whose port is not 5999; found with As<ErrWrongPort>(err).
struct ErrWrongPort {
  std::string Port;

  // The player's sentence: the Titanium port (5998) gets a message of its own.
  std::string Text() const;
};

// Checks that `host` is "<DNS name, IPv4 or [IPv6]>:5999". Purely textual (no
// name resolution). Errors: ErrInvalidHost, ErrMissingPort, or an error with an
// ErrWrongPort detail. The texts are meant for the player.
Status ValidateHost(std::string_view host);

// Validates `host` (returning its error unchanged, writing nothing) and then
// replaces <folder>/eqhost.txt atomically with "[LoginServer]\r\nHost=<host>\r\n".
// File errors read "eqhost: <step>: <system error>"; on failure the previous
// file stays as it was and no temporary file remains.
Status Write(const std::filesystem::path& folder, std::string_view host);

}  // namespace herald::eqhost
