/*
 * Writes a file into the client folder in stages. The source is copied to a temporary file beside
 * the destination, and the copy's size and SHA-256 are checked. The copy is then renamed over the
 * destination, which is checked again. Link checks run before any folder or temporary file is made
 * and again just before the rename. The comparison helpers check sizes first and hash only when
 * the sizes agree.
 */
#include "patch/place.h"

#include <algorithm>
#include <memory>

#include "crypto/sha256.h"
#include "patch/in_use.h"
#include "patch/paths.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

// Each copy uses one 1 MiB buffer, allocated on the heap.
constexpr std::size_t kCopyBuffer = 1 << 20;

// Prefixes for errors from the temporary file's steps. The write label also prefixes source read
// failures in copyInto.
const platform::AtomicWriteLabels kPlaceLabels{
    .create = "create temp",
    .write = "copy to temp",
    .chmod = "chmod temp",
    .close = "close temp",
    .rename = "rename dest",
};

Status copyInto(platform::File& source, platform::TempFile& temp) {
  auto buffer = std::make_unique<char[]>(kCopyBuffer);
  while (true) {
    auto n = source.Read(buffer.get(), kCopyBuffer);
    if (!n) return Error::Wrap(kPlaceLabels.write, n.error());
    // A zero-byte read marks the end of the source.
    if (*n == 0) return Ok();
    HERALD_TRY(temp.Write(std::string_view(buffer.get(), *n)));
  }
}

// Whether the file at `path` has the expected size and SHA-256.
Result<bool> matches(const fs::path& path, std::uint64_t size, std::string_view wantSHA256,
                     std::int64_t wantSize) {
  // A negative expected size never matches, and a size mismatch skips hashing.
  if (wantSize < 0 || size != static_cast<std::uint64_t>(wantSize)) return false;
  HERALD_ASSIGN_OR_RETURN(const std::string got, crypto::SHA256File(path));
  return got == wantSHA256;
}

Status verifyPlaced(const fs::path& dest, std::string_view wantSHA256, std::int64_t wantSize) {
  auto info = platform::Lstat(dest);
  if (!info) return Error::Wrap("post-rename stat", info.error());
  // After the rename the destination must be a regular file, not a link.
  if (!info->isRegular || info->isLink) return Error("post-rename path is not a regular file");
  auto same = matches(dest, info->size, wantSHA256, wantSize);
  if (!same) return Error::Wrap("post-rename hash", same.error());
  if (!*same) return Error("post-rename verification failed");
  return Ok();
}

}  // namespace

Status placeFromCache(const fs::path& source, const fs::path& dest, std::string_view wantSHA256,
                      std::int64_t wantSize) {
  // Checked first so that not even a folder or temporary file is made
  // through a link, and again right before the rename.
  HERALD_TRY(rejectSymlinkPlacement(dest));
  if (auto st = platform::MakeDirs(dest.parent_path(), 0755); !st) {
    return Error::Wrap("create dest dir", st.error());
  }
  auto input = platform::File::OpenRead(source);
  if (!input) return Error::Wrap("open cache", input.error());
  HERALD_ASSIGN_OR_RETURN(platform::TempFile temp,
                          platform::TempFile::CreateBeside(dest, kPlaceLabels));
  HERALD_TRY(copyInto(*input, temp));
  // The temporary file is finished with mode 0644 before it is checked, so the check reads what
  // was written.
  HERALD_TRY(temp.Finish(0644));
  (void)input->Close();

  auto written = platform::Stat(temp.Path());
  if (!written) return Error("temp verification failed");
  auto verified = matches(temp.Path(), written->size, wantSHA256, wantSize);
  // A stat failure and a mismatch both give the same text, without the underlying cause.
  if (!verified || !*verified) return Error("temp verification failed");

  HERALD_TRY(rejectSymlinkPlacement(dest));
  // A destination another program holds fails here; its holders are named.
  if (auto st = temp.CommitTo(dest); !st) return nameHolders(st.error(), dest);
  if (auto st = verifyPlaced(dest, wantSHA256, wantSize); !st) {
    return nameHolders(st.error(), dest);
  }
  return Ok();
}

Status copyVerified(const fs::path& source, const fs::path& dest) {
  HERALD_ASSIGN_OR_RETURN(const platform::FileInfo info, platform::Stat(source));
  HERALD_ASSIGN_OR_RETURN(const std::string hash, crypto::SHA256File(source));
  // placeFromCache hashes the temporary copy again, so a source that changes between hashing and
  // copying fails verification.
  return placeFromCache(source, dest, hash, static_cast<std::int64_t>(info.size));
}

Result<bool> sameContent(const fs::path& a, const fs::path& b) {
  std::uint64_t sizes[2] = {};
  const fs::path* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    auto info = platform::Stat(*paths[i]);
    if (!info) {
      if (platform::IsNotExist(info.error())) return false;
      return info.error();
    }
    sizes[i] = info->size;
  }
  // Sizes are compared first, so files of different lengths are never hashed.
  if (sizes[0] != sizes[1]) return false;
  HERALD_ASSIGN_OR_RETURN(const std::string hashA, crypto::SHA256File(a));
  HERALD_ASSIGN_OR_RETURN(const std::string hashB, crypto::SHA256File(b));
  return hashA == hashB;
}

Result<bool> hashIn(const fs::path& path, const std::vector<std::string>& hashes) {
  HERALD_ASSIGN_OR_RETURN(const std::string hash, crypto::SHA256File(path));
  // The hashes are compared as exact strings, so they must be in the same form crypto::SHA256File
  // returns.
  return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

}  // namespace herald::patch
