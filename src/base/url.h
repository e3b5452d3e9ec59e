// Web address parsing with the semantics our documents were written for:
// "scheme:opaque" and "scheme://user@host:port/path?query#fragment", with
// the scheme lowercased and percent-escapes decoded in host and path.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace herald {

struct URL {
  std::string scheme;    // lowercased; empty for a relative reference
  std::string opaque;    // text after "scheme:" when it does not start with "/"
  std::string userinfo;  // raw, without the "@"
  bool hasAuthority = false;
  std::string host;  // host[:port], IPv6 literals keep their brackets
  std::string path;  // decoded
  std::string rawQuery;
  std::string fragment;

  // The host without port and brackets.
  std::string Hostname() const;
  std::string Port() const;
  // The path with the characters that need it percent-escaped.
  std::string EscapedPath() const;
  // Scheme, "://", host and escaped path ("/" when empty): no user
  // information, query or fragment. Used wherever an address is shown.
  std::string Redacted() const;
  // The full address text.
  std::string String() const;
};

// Parses `raw`. Errors read `parse "<raw>": <reason>`.
Result<URL> ParseURL(std::string_view raw);

// Decodes the percent-escapes of an address path ("%2e" -> "."; "+" stays
// itself). Errors read `invalid URL escape "<escape>"`.
Result<std::string> PathUnescape(std::string_view escaped);

// Whether the text is an IP literal (IPv4 dotted quad or IPv6, no brackets),
// and whether it is a loopback address (127.0.0.0/8 or ::1).
bool IsIPLiteral(std::string_view host);
bool IsLoopbackIP(std::string_view host);

}  // namespace herald
