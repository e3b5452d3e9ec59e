// The cache of the last accepted remote document, its signature and its
// entity tag.
#include "base/strings.h"
#include "config/decode.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "signing/signing.h"

namespace herald::config {
namespace {

namespace fs = std::filesystem;

// Every cache file lives directly in `dir`, under one of the three fixed names used in this file.
fs::path cacheFile(const fs::path& dir, std::string_view name) { return dir / PathFromText(name); }

// Reads a cache file of at most kMaxBodyBytes; anything larger was not
// written by us and counts as unreadable.
Result<std::string> readCapped(const fs::path& path) {
  // A failed read, a missing file included, is returned unchanged, so a caller can tell a file
  // that does not exist from one that cannot be read.
  HERALD_ASSIGN_OR_RETURN(std::string bytes, platform::ReadFileUpTo(path, kMaxBodyBytes));
  if (bytes.size() > std::size_t(kMaxBodyBytes)) {
    return Error("config: cache file " + PathText(path) + " is too large");
  }
  return bytes;
}

// Each set gives the steps of one atomic write their own texts, so an error shows which of the
// three cache files failed and at which step.
constexpr platform::AtomicWriteLabels kDocumentLabels{
    .create = "create cache temp",
    .write = "write cache temp",
    .chmod = "chmod cache temp",
    .close = "close cache temp",
    .rename = "rename cache",
};
constexpr platform::AtomicWriteLabels kSignatureLabels{
    .create = "create signature temp",
    .write = "write signature temp",
    .chmod = "chmod signature temp",
    .close = "close signature temp",
    .rename = "rename signature",
};
constexpr platform::AtomicWriteLabels kETagLabels{
    .create = "create etag temp",
    .write = "write etag temp",
    .chmod = "chmod etag temp",
    .close = "close etag temp",
    .rename = "rename etag",
};

}  // namespace

// Removes all three cache files and drops each removal's result, so a file that is already gone or
// cannot be removed does not stop the others. With no cache folder it does nothing, rather than
// touch the working directory.
void Fetcher::deleteStaleCache() const {
  if (CacheDir.empty()) return;
  for (auto name : {kCacheDocumentName, kCacheETagName, kCacheSignatureName}) {
    (void)platform::Remove(cacheFile(CacheDir, name));
  }
}

// The stored tag is trimmed and checked again before use, so a damaged or hand-edited file cannot
// put spaces or control characters into If-None-Match. Any failure just means no tag is sent.
std::optional<std::string> Fetcher::readETag() const {
  if (CacheDir.empty()) return std::nullopt;
  auto bytes = readCapped(cacheFile(CacheDir, kCacheETagName));
  if (!bytes) return std::nullopt;
  std::string tag(TrimSpace(*bytes));
  if (!detail::UsableETag(tag)) return std::nullopt;
  return tag;
}

namespace detail {

// Bytes of 0x80 and above pass, since the cast makes them compare as unsigned; tab, CR, LF and DEL
// are refused. For example a quoted v1 is usable, while a tag holding a tab is not.
bool UsableETag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Every failure gives nullopt, so a cache that is bad in any way is treated like no cache at all.
std::optional<CacheEntry> ReadCache(const fs::path& dir, std::string_view address) {
  if (dir.empty()) return std::nullopt;
  const fs::path document = cacheFile(dir, kCacheDocumentName);
  auto bytes = readCapped(document);
  if (!bytes) return std::nullopt;
  if (signing::Required(address)) {
    std::string signature;
    auto sig = readCapped(cacheFile(dir, kCacheSignatureName));
    // A missing signature file does not reject the cache by itself: the empty signature goes to
    // Verify, which decides. Any other read error rejects the cache.
    if (sig) {
      signature = std::move(*sig);
    } else if (!platform::IsNotExist(sig.error())) {
      return std::nullopt;
    }
    if (!signing::Verify(*bytes, signature)) return std::nullopt;
  }
  // Even after the signature verifies, the cached bytes must still decode and validate before they
  // are offered.
  auto config = DecodeDocument(*bytes);
  if (!config || !config->Validate()) return std::nullopt;
  CacheEntry entry;
  entry.bytes = std::move(*bytes);
  // The modification time stays zero when the stat fails.
  if (auto info = platform::Stat(document)) entry.modTime = info->modTime;
  return entry;
}

herald::Status WriteCache(const fs::path& dir, const Document& doc) {
  // Without a cache folder nothing is kept (never the working directory).
  if (dir.empty()) return Ok();
  if (auto made = platform::MakeDirs(dir, 0700); !made) {
    return Error::Wrap("create cache dir", made.error());
  }
  const fs::path document = cacheFile(dir, kCacheDocumentName);
  const fs::path signature = cacheFile(dir, kCacheSignatureName);
  // The temporary document is removed by its destructor unless committed.
  HERALD_ASSIGN_OR_RETURN(platform::TempFile temp,
                          platform::TempFile::CreateBeside(document, kDocumentLabels));
  // The body goes only into the temporary file here; the real document is untouched until the
  // commit below.
  HERALD_TRY(temp.WriteAndClose(doc.body, 0600));
  // The signature step runs before the document is renamed in. If it fails, the function returns
  // early, the temporary file is discarded by its destructor and the previous document stays.
  if (doc.signature) {
    HERALD_TRY(platform::WriteFileAtomic(signature, *doc.signature, kSignatureLabels, 0600));
  } else if (auto removed = platform::Remove(signature);
             !removed && !platform::IsNotExist(removed.error())) {
    return Error::Wrap("remove stale signature", removed.error());
  }
  // Setting the time after the rename may fail without failing the write; ReadCache then reports
  // whatever time the file has.
  HERALD_TRY(temp.CommitTo(document));
  (void)platform::SetModTime(document, doc.fetchedAt);
  // The tag is stored only when it is usable after trimming; otherwise no tag file is written
  // here.
  if (auto tag = TrimSpace(doc.etag); UsableETag(tag)) {
    HERALD_TRY(platform::WriteFileAtomic(cacheFile(dir, kCacheETagName), tag, kETagLabels, 0600));
  }
  return Ok();
}

}  // namespace detail
}  // namespace herald::config
