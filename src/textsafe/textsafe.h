// Making network text safe to show, and deciding which web addresses are
// acceptable (HTTPS anywhere, plain HTTP only to the local machine).
//
// Every function here is pure and safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/url.h"

namespace herald::textsafe {

// Whether `r` must not reach the screen: control characters (Cc), format
// characters (Cf, which hide or reorder text) and the line and paragraph
// separators. Line feed and tab are always safe.
bool IsUnsafeRune(char32_t r);

// `text` without its unsafe characters, cut to at most `limit` characters
// (counted after dropping) when `limit` > 0; no cap when `limit` <= 0.
// Malformed UTF-8 bytes become U+FFFD and are kept.
std::string Sanitize(std::string_view text, int limit);

// `text` without its unsafe characters and without a cap. Line feeds and tabs
// stay, so Markdown structure survives.
std::string SanitizeMarkdown(std::string_view text);

// Whether `host` (no brackets, no port) is "localhost" in any letter case or a
// loopback IP literal (127.0.0.0/8 or ::1).
bool HTTPLoopbackHost(std::string_view host);

// A web address as it may be shown or logged: scheme, "://", host and
// escaped path ("/" when empty), without user information, query or
// fragment. An address that does not parse shows as "http://host/path".
std::string RedactedURL(std::string_view address);

// Whether `url` is an acceptable web address: "https" with a host, or "http"
// whose host (without its port) passes HTTPLoopbackHost. False for nullptr,
// for an address without a host and for every other scheme.
bool AllowedHTTPURL(const URL* url);

}  // namespace herald::textsafe
