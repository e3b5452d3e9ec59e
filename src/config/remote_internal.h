// The fetcher's steps, private to the config module (and its tests).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "base/url.h"
#include "net/http_client.h"

namespace herald::config::detail {

// The address a fetch uses and the note for the player about how it was chosen.
struct ResolvedAddress {
  std::string address;
  std::string note;
};

// HERALD_CONFIG_URL when it is an https, http or file address; otherwise
// `configured` (or the built-in address when blank), with a note when the
// variable was set but ignored.
ResolvedAddress ResolveAddress(std::string_view configured);

// The `err` text of the status: the error's text when it holds no "://";
// otherwise its part from the first "fetch " on, or "config fetch failed".
std::string StatusText(const Error& err);

// Whether an entity tag may be stored and sent back: not empty and free of
// control characters (a bare CR or LF would split the header it goes into).
bool UsableETag(std::string_view tag);
// "timeout" (a time-out, or the context's deadline or cancellation), "network"
// (any other error) or "unknown" (no error).
std::string ErrorKind(const Error* err);

// "config: body exceeds 1048576 bytes", wrapping `cause`.
Error BodyTooLarge(const Error& cause);

// The redirect policy of every request: at most two redirects, never from
// https to another scheme, and only to http or https.
net::RedirectPolicy RedirectPolicy();

// A document as fetched.
struct Document {
  std::string body;
  std::string etag;  // trimmed; empty when the source sent none
  Time fetchedAt{};
  // The verified signature text; nullopt when none was required.
  std::optional<std::string> signature;
};

// Sends GET requests with the fetcher's limits, policy and CA bundle.
struct Transport {
  std::shared_ptr<net::HttpClient> client;  // null: a new client per request
  std::string caFile;

  Result<net::Response> Get(const Context& ctx, const std::string& url,
                            net::Headers headers = {}) const;
};

// GETs `address`, sending `etag` as If-None-Match when given. Errors:
// ErrNotModified for 304; "config: unexpected status %d from %s";
// "config: fetch %s failed (%s)" wrapping a transport failure; BodyTooLarge.
Result<Document> FetchHTTP(const Context& ctx, const Transport& transport,
                           const std::string& address, const std::optional<std::string>& etag);

// GETs `address` + ".sig" and verifies it over `document`; returns the
// signature text. Errors: "signature request failed" (wrapping the transport
// failure), "signature returned status %d", BodyTooLarge, or Verify's error.
Result<std::string> FetchSignature(const Context& ctx, const Transport& transport,
                                   const std::string& address, std::string_view document);

// Whether file addresses name Windows paths on this platform.
bool WindowsFilePaths();
// The local path of a file address. With `windowsPaths`, an empty or
// "localhost" host gives the path without its leading slash and with
// backslashes (file:///C:/dev/x.json is C:\dev\x.json), and a host of one
// character or ending in ":" is a drive letter; otherwise the path is used as
// given. Errors: "config: file URL path must not be empty",
// "config: file URL host %q is not supported (UNC paths rejected)".
Result<std::filesystem::path> FileURLPath(const URL& url, bool windowsPaths);
// Reads the file a file address names (at most kMaxBodyBytes). Its entity tag
// is the quoted lowercase hex of its modification time in nanoseconds, which
// is also the fetch time. Fails with the context's error when it has ended.
Result<Document> FetchFile(const Context& ctx, const URL& url);

// A valid cache: the document's bytes and the file's modification time (zero
// when unreadable).
struct CacheEntry {
  std::string bytes;
  Time modTime{};
};

// The cached document when it is readable, its signature verifies (only when
// `address` requires one) and it decodes and validates on its own. None when
// `dir` is empty.
std::optional<CacheEntry> ReadCache(const std::filesystem::path& dir, std::string_view address);
// Writes the document (temporary file first), its signature (or deletes a
// stale one), renames the document into place, sets its modification time to
// the fetch time and stores a non-empty entity tag. Writes nothing when `dir`
// is empty.
herald::Status WriteCache(const std::filesystem::path& dir, const Document& doc);

}  // namespace herald::config::detail
