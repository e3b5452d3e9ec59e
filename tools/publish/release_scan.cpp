/*
 * Lists the release folder and reads files through SHA-256. ScanReleaseFolder requires the root to
 * be a real folder, not a link. It walks the folder recursively, refusing links, special files and
 * non-UTF-8 names, skipping excluded files and not entering excluded folders, then sorts the
 * result by relative path. ReadHashed streams one file through SHA-256 in 1 MiB chunks and passes
 * each chunk to a callback, so a caller can copy and hash in a single pass.
 */
#include "publish/release_scan.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "crypto/sha256.h"
#include "manifest/manifest.h"
#include "platform/file.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;

// Each step decodes one code point and advances by its length. An empty string counts as valid.
bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

// generic_u8string uses "/" on every platform. Its bytes are copied into std::string unchanged.
std::string relativeText(const fs::path& rel) {
  const std::u8string generic = rel.generic_u8string();
  return std::string(generic.begin(), generic.end());
}

}  // namespace

Result<std::vector<ScannedFile>> ScanReleaseFolder(const fs::path& dir,
                                                   const std::vector<std::string>& exclude) {
  auto root = platform::Lstat(dir);
  if (!root) return Error::Wrap("release folder", root.error());
  if (root->isLink) {
    return Error(fmt::format("release folder {} is a link; give the folder itself", PathText(dir)));
  }
  if (!root->isDir) return Error(fmt::format("release folder {} is not a folder", PathText(dir)));

  std::vector<ScannedFile> files;
  std::error_code ec;
  // Errors go to `ec` instead of throwing. The loop stops on the first one, and it is reported
  // after the loop.
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path abs = it->path();
    const std::string rel = relativeText(abs.lexically_relative(dir));
    if (!validUTF8(rel)) {
      return Error(fmt::format("release file name is not UTF-8: {}", Quote(rel)));
    }
    auto info = platform::Lstat(abs);
    if (!info) return Error::Wrap(fmt::format("release file {}", rel), info.error());
    if (info->isLink) {
      return Error(fmt::format(
          "the release folder holds a link: {} (links are never published; copy the file itself)",
          rel));
    }
    if (info->isDir) {
      // When an excluded folder itself matches, it is not entered, so nothing below it (links,
      // special files, odd names) can fail the scan.
      if (manifest::matchesProtected(rel, exclude)) it.disable_recursion_pending();
      continue;
    }
    // Exclusion is checked before the regular-file test, so an excluded special file is skipped
    // rather than refused.
    if (manifest::matchesProtected(rel, exclude)) continue;
    if (!info->isRegular) {
      return Error(fmt::format("the release folder holds {}, which is not a regular file", rel));
    }
    files.push_back({.rel = rel, .abs = abs, .size = info->size});
  }
  if (ec) return Error(fmt::format("cannot list the release folder: {}", ec.message()));
  // Sorting by rel makes the order independent of the order the file system lists entries in.
  std::ranges::sort(files, {}, &ScannedFile::rel);
  return files;
}

Result<HashedFile> ReadHashed(const fs::path& path,
                              const std::function<Status(std::string_view)>& chunk) {
  HERALD_ASSIGN_OR_RETURN(platform::File file, platform::File::OpenRead(path));
  crypto::Sha256 hash;
  // One 1 MiB buffer is reused for every read of this file.
  std::string buffer(1 << 20, '\0');
  HashedFile out;
  while (true) {
    HERALD_ASSIGN_OR_RETURN(const std::size_t n, file.Read(buffer.data(), buffer.size()));
    // A read of 0 bytes marks the end of the file.
    if (n == 0) break;
    const std::string_view bytes(buffer.data(), n);
    hash.Update(bytes);
    out.size += n;
    // The hash and size are updated before the callback. A callback failure stops reading and is
    // returned as the result.
    HERALD_TRY(chunk(bytes));
  }
  out.sha256 = hash.FinishHex();
  return out;
}

}  // namespace herald::publish
