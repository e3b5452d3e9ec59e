/*
 * Reads and writes the changelog cache file, a JSON object with etag, markdown and cachedAt
 * members, kept in a given folder. ReadCache caps the bytes read, rejects anything that does not
 * parse as an object with all three members, and sanitises the Markdown again. WriteCache creates
 * the folder owner-only and replaces the file through WriteFileAtomic. An empty folder path turns
 * both off: reading yields nothing, and writing succeeds without touching the disk.
 */
#include "chronicles/cache.h"

#include <nlohmann/json.hpp>

#include "base/json_lenient.h"
#include "base/json_parse.h"
#include "base/rfc3339.h"
#include "base/strings.h"
#include "chronicles/chronicles.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "textsafe/textsafe.h"

namespace herald::chronicles {
namespace {

// A cache of a 1 MiB document stays well below this even with every
// character escaped; anything larger was not written by us.
constexpr std::size_t kMaxCacheFileBytes = 8 * 1024 * 1024;

// One step name per stage of the temp-file-then-rename write, handed to WriteFileAtomic with each
// call.
constexpr platform::AtomicWriteLabels kCacheLabels{
    .create = "create changelog cache temp",
    .write = "write changelog cache temp",
    .chmod = "chmod changelog cache temp",
    .close = "close changelog cache temp",
    .rename = "rename changelog cache",
};

std::filesystem::path cachePath(const std::filesystem::path& dir) {
  return dir / PathFromText(kCacheFileName);
}

}  // namespace

std::optional<CacheDocument> ReadCache(const std::filesystem::path& dir) {
  // Without this check an empty folder would turn the path into a bare file name relative to the
  // working directory.
  if (dir.empty()) return std::nullopt;
  auto bytes = platform::ReadFileUpTo(cachePath(dir), kMaxCacheFileBytes);
  // The size is checked again here, so an oversized result never reaches the parser.
  if (!bytes || bytes->size() > kMaxCacheFileBytes) return std::nullopt;
  auto doc = ParseJSON(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  CacheDocument cached;
  std::string cachedAt;
  if (!ReadMember(*doc, "etag", cached.ETag) || !ReadMember(*doc, "markdown", cached.Markdown) ||
      !ReadMember(*doc, "cachedAt", cachedAt)) {
    return std::nullopt;
  }
  // An empty cachedAt leaves CachedAt at its zero value, but a present stamp that fails to parse
  // or convert rejects the whole file.
  if (!cachedAt.empty()) {
    auto stamp = ParseRFC3339(cachedAt);
    if (!stamp) return std::nullopt;
    auto at = ToTime(*stamp);
    if (!at) return std::nullopt;
    cached.CachedAt = *at;
  }
  // The file may have been changed since it was written, so stored text is not relied on to be
  // clean.
  cached.Markdown = textsafe::SanitizeMarkdown(cached.Markdown);
  return cached;
}

Status WriteCache(const std::filesystem::path& dir, const CacheDocument& doc) {
  // Mirrors ReadCache: no folder means no cache, and skipping the write counts as success.
  if (dir.empty()) return Ok();
  HERALD_TRY(platform::MakeDirs(dir, 0700));
  const nlohmann::ordered_json encoded = {{"etag", doc.ETag},
                                          {"markdown", doc.Markdown},
                                          {"cachedAt", FormatRFC3339Nano(doc.CachedAt)}};
  // Invalid UTF-8 was replaced by the sanitiser, so dumping cannot throw.
  const std::string bytes = encoded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Owner-only file inside the owner-only folder made above.
  return platform::WriteFileAtomic(cachePath(dir), bytes, kCacheLabels, 0600);
}

}  // namespace herald::chronicles
