// The changelog cache file: {"etag", "markdown", "cachedAt"}, written
// atomically and only from a good network copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace herald::chronicles {

struct CacheDocument {
  std::string ETag;
  std::string Markdown;
  Time CachedAt{};
};

// The cached document with its Markdown sanitised again; nullopt when the
// file is missing, unreadable or not a cache document.
std::optional<CacheDocument> ReadCache(const std::filesystem::path& dir);
// Creates `dir` (owner only) and replaces the cache file atomically.
Status WriteCache(const std::filesystem::path& dir, const CacheDocument& doc);

}  // namespace herald::chronicles
