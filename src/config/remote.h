// The remote configuration fetcher: gets the signed configuration document the
// project publishes, checks its signature and content, keeps the last good
// copy in a small cache with its entity tag, and falls back to that copy when
// the network or the server fails.
//
// A Fetcher holds no mutable state; the cache files are its only shared state
// and every one of them is replaced by rename, so any number of fetches (in
// one process) may run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "net/http_client.h"

namespace herald::config {

// The server answered 304 Not Modified.
inline const Sentinel ErrNotModified{"config: not modified"};
// Every signature failure wraps this (the cause beside it).
inline const Sentinel ErrSignatureCheckFailed{"config: signature check failed"};

// Refusals of the redirect policy; a refused redirect ends the request as a
// transport failure that wraps one of these.
inline const Sentinel ErrTooManyRedirects{"config: too many redirects"};
inline const Sentinel ErrRedirectFromHTTPS{
    "config: redirect from https to non-https is not allowed"};
// Its errors read "config: redirect to unsupported scheme %q".
inline const Sentinel ErrRedirectScheme{"config: redirect to unsupported scheme"};

// Largest accepted document and signature file, in bytes.
inline constexpr std::int64_t kMaxBodyBytes = 1048576;
// Limit of each request made with the default client.
inline constexpr std::chrono::seconds kRequestTimeout{5};

// The environment variable that overrides the configuration address
// (https, http and file addresses only).
inline constexpr const char* kConfigURLEnv = "HERALD_CONFIG_URL";

// Cache file names in Fetcher::CacheDir.
inline constexpr std::string_view kCacheDocumentName = "launcher_config.remote.json";
inline constexpr std::string_view kCacheETagName = "launcher_config.remote.etag";
inline constexpr std::string_view kCacheSignatureName = "launcher_config.remote.json.sig";

// The built-in configuration address: "https://<patch host>/launcher_config.json".
std::string BuiltInConfigURL();

// The outcome of a fetch. `document`, when present, is the document to merge
// (fresh or from the cache); `status` always describes what happened; `err` is
// for logging only, the status already tells the player.
struct FetchResult {
  std::optional<std::string> document;
  Status status;
  std::optional<Error> err;
};

struct Fetcher {
  // The transport. Absent: every request uses a new net::NewHttpClient().
  // Either way each request carries the 5-second limit, the 1 MiB body cap
  // and the redirect policy (at most two redirects, never from https to
  // another scheme, only to http or https).
  std::shared_ptr<net::HttpClient> Client;
  // The configured address; blank means the built-in address.
  std::string URL;
  // Folder of the cache files (created 0700; files 0600). Empty: no cache is
  // read or written.
  std::filesystem::path CacheDir;
  // Never use the network: serve the cache or nothing.
  bool CacheOnly = false;
  // Development and tests: an extra PEM bundle of trusted certificate
  // authorities for every request (the loopback test server's CA). Empty in
  // production: the system's store only.
  std::string caFile;
  // Internal: do not send the stored entity tag. Set on the one retry after a
  // 304 that arrived while no valid cache was there.
  bool skipIfNoneMatch = false;

  // Fetches, verifies, validates and caches the document, or falls back to
  // the cache. Never fails the caller: the status describes every outcome.
  // Runs under `ctx`; blocks on network and disk.
  FetchResult Fetch(const Context& ctx) const;

  // Removes the three cache files, ignoring errors.
  void deleteStaleCache() const;
  // The trimmed content of the entity-tag file; nullopt when missing or empty.
  std::optional<std::string> readETag() const;
};

}  // namespace herald::config
