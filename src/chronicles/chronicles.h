// The project's patch notes: one Markdown document fetched with an entity
// tag, with the last good copy kept in a small cache file that stands in
// whenever the network fails. A fetch always yields something to show.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "net/http_client.h"

namespace herald::chronicles {

// Why a fetch fell back. The texts only decide whether the interface says the
// changelog is unavailable; they are never shown.
inline const Sentinel ErrNotPublished{"not published"};
inline const Sentinel ErrUnavailable{"changelog unavailable"};

// The cache file in the fetcher's cache folder.
inline constexpr std::string_view kCacheFileName = "changelog.cache.json";
// The largest accepted document: 1 MiB.
inline constexpr std::int64_t kMaxBodyBytes = 1048576;

struct Fetcher {
  // Carries the request; absent: a new client with the feed limits.
  std::shared_ptr<net::HttpClient> Client;
  std::string URL;
  std::filesystem::path CacheDir;
};

struct FetchResult {
  std::string Markdown;
  std::string Source;  // "remote", "cache" or "none"
  Time FetchedAt{};    // set for "remote" only
  Time CachedAt{};     // when the shown document was fetched; zero for "none"
};

// The result, and beside it the reason when the network copy was not had:
// the result then comes from the cache (or is "none").
struct Fetched {
  FetchResult result;
  std::optional<Error> err;
};

Fetched Fetch(const Fetcher& fetcher, const Context& ctx);

}  // namespace herald::chronicles
