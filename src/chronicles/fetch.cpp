#include <algorithm>
#include <chrono>

#include "base/strings.h"
#include "base/url.h"
#include "chronicles/cache.h"
#include "chronicles/chronicles.h"
#include "feeds/feed_get.h"
#include "textsafe/textsafe.h"

namespace herald::chronicles {
namespace {

// The cached copy when there is one, else nothing; `err` passes through.
Fetched cacheOrNone(const Fetcher& fetcher, std::optional<Error> err) {
  Fetched out;
  out.err = std::move(err);
  if (auto cached = ReadCache(fetcher.CacheDir)) {
    out.result.Markdown = std::move(cached->Markdown);
    out.result.Source = "cache";
    out.result.CachedAt = cached->CachedAt;
  } else {
    out.result.Source = "none";
  }
  return out;
}

bool containsNUL(std::string_view body) { return body.find('\0') != std::string_view::npos; }

// A tag fit to send back: not empty and without control characters (the
// cache file may have been edited by hand).
bool sendableTag(std::string_view tag) {
  return !tag.empty() && std::ranges::none_of(tag, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

}  // namespace

Fetched Fetch(const Fetcher& fetcher, const Context& ctx) {
  const std::string_view address = TrimSpace(fetcher.URL);
  if (address.empty()) return cacheOrNone(fetcher, ErrNotPublished);
  auto url = ParseURL(address);
  if (!url || !textsafe::AllowedHTTPURL(&*url)) return cacheOrNone(fetcher, ErrUnavailable);

  feeds::FeedRequest request;
  request.url = std::string(address);
  // A larger body fails with net::ErrBodyTooLarge.
  request.maxBodyBytes = kMaxBodyBytes;
  request.redirects = feeds::FeedRedirects(feeds::ErrUnsafeRedirect);
  request.client = fetcher.Client;
  if (auto cached = ReadCache(fetcher.CacheDir)) {
    if (const std::string_view tag = TrimSpace(cached->ETag); sendableTag(tag)) {
      request.headers["If-None-Match"] = std::string(tag);
    }
  }

  auto response = feeds::Get(ctx, request);
  if (!response) {
    if (Is(response.error(), net::ErrBodyTooLarge)) return cacheOrNone(fetcher, ErrUnavailable);
    return cacheOrNone(fetcher, response.error());
  }
  if (response->status == 304) return cacheOrNone(fetcher, std::nullopt);
  if (response->status != 200 || containsNUL(response->body)) {
    return cacheOrNone(fetcher, ErrUnavailable);
  }

  CacheDocument doc;
  doc.CachedAt = std::chrono::system_clock::now();
  doc.Markdown = textsafe::SanitizeMarkdown(response->body);
  doc.ETag = std::string(TrimSpace(response->Header("ETag")));
  (void)WriteCache(fetcher.CacheDir, doc);  // the fresh copy is shown either way

  Fetched out;
  out.result.Markdown = std::move(doc.Markdown);
  out.result.Source = "remote";
  out.result.FetchedAt = doc.CachedAt;
  out.result.CachedAt = doc.CachedAt;
  return out;
}

}  // namespace herald::chronicles
