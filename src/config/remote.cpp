// Fetch: the order of the steps and the fall back to the cache.
#include <fmt/format.h>

#include "base/strings.h"
#include "base/time.h"
#include "base/url.h"
#include "config/decode.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "signing/signing.h"

namespace herald::config {
namespace {

using detail::CacheEntry;

std::string cachedMessage(const CacheEntry& cache) {
  return fmt::format("Using server configuration cached {}", FormatTime(cache.modTime));
}

// Serves the cache with `status` and `err`, or nothing when no valid cache is
// there (keeping the status's message and err).
FetchResult fallBack(const Fetcher& f, std::string_view address, Status status, Error err) {
  if (auto cache = detail::ReadCache(f.CacheDir, address)) {
    status.Source = "cache";
    status.CachedAt = FormatTime(cache->modTime);
    status.Message = cachedMessage(*cache);
    return {std::move(cache->bytes), std::move(status), std::move(err)};
  }
  status.Source = "default";
  status.CachedAt.clear();
  return {std::nullopt, std::move(status), std::move(err)};
}

FetchResult fromCache(CacheEntry cache) {
  Status status;
  status.Source = "cache";
  status.CachedAt = FormatTime(cache.modTime);
  status.Message = cachedMessage(cache);
  return {std::move(cache.bytes), std::move(status), std::nullopt};
}

}  // namespace

FetchResult Fetcher::Fetch(const Context& ctx) const {
  const detail::ResolvedAddress resolved = detail::ResolveAddress(URL);
  const std::string& address = resolved.address;

  if (CacheOnly) {
    if (auto cache = detail::ReadCache(CacheDir, address)) return fromCache(std::move(*cache));
    return {std::nullopt, Status{}, Error("config: no cached remote configuration")};
  }

  // Every outcome below sets cachedAt itself (fetch time, cache time or
  // none), so the cache is read only where it is served.
  Status status;
  status.Message = resolved.note;

  auto url = ParseURL(address);
  if (!url) {
    status.Err = fmt::format("config: fetch failed ({})", detail::ErrorKind(&url.error()));
    return fallBack(*this, address, std::move(status), url.error());
  }

  const detail::Transport transport{Client, caFile};
  Result<detail::Document> doc = [&]() -> Result<detail::Document> {
    if (url->scheme == "https" || url->scheme == "http") {
      std::optional<std::string> etag;
      if (!skipIfNoneMatch) etag = readETag();
      return detail::FetchHTTP(ctx, transport, address, etag);
    }
    if (url->scheme == "file") return detail::FetchFile(ctx, *url);
    return Error(fmt::format("config: unsupported URL scheme {}", Quote(url->scheme)));
  }();

  if (!doc && Is(doc.error(), ErrNotModified)) {
    if (auto cache = detail::ReadCache(CacheDir, address)) return fromCache(std::move(*cache));
    if (!skipIfNoneMatch) {
      // The server thinks we hold a document we cannot use: forget the stale
      // cache and ask once more without an entity tag.
      deleteStaleCache();
      Fetcher retry = *this;
      retry.skipIfNoneMatch = true;
      return retry.Fetch(ctx);
    }
    // A 304 to a request that sent no entity tag: the server is at fault.
    // Treated as a failure below, so the retry ends here.
  }
  if (!doc) {
    status.Err = detail::StatusText(doc.error());
    return fallBack(*this, address, std::move(status), doc.error());
  }

  if (signing::Required(address)) {
    auto signature = detail::FetchSignature(ctx, transport, address, doc->body);
    if (!signature) {
      // A build that cannot check any signature says so and how to fix it.
      status.Err = Is(signature.error(), signing::ErrNoReleaseKey) ? signing::ErrNoReleaseKey.text
                                                                   : ErrSignatureCheckFailed.text;
      Error err = Error::Wrapping(
          fmt::format("{}: {}", ErrSignatureCheckFailed.text, signature.error().Text()),
          {Error(ErrSignatureCheckFailed), signature.error()});
      return fallBack(*this, address, std::move(status), std::move(err));
    }
    doc->signature = std::move(*signature);
  }

  // A document is never cached or merged unless it passes on its own.
  auto decoded = DecodeDocument(doc->body);
  herald::Status valid = decoded ? decoded->Validate() : herald::Status(decoded.error());
  if (!valid) {
    status.Err = detail::StatusText(valid.error());
    return fallBack(*this, address, std::move(status), valid.error());
  }

  if (auto written = detail::WriteCache(CacheDir, *doc); !written) {
    status.Err = detail::StatusText(written.error());
    return fallBack(*this, address, std::move(status),
                    Error::Wrap("config: cache write failed", written.error()));
  }

  status.Source = "remote";
  status.FetchedAt = FormatTime(doc->fetchedAt);
  status.CachedAt = status.FetchedAt;
  return {std::move(doc->body), std::move(status), std::nullopt};
}

}  // namespace herald::config
