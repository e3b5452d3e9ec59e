// The ".part" file of one fetch: the payload's bytes so far, written through
// one buffer of ChunkSize bytes, with a running SHA-256 of exactly the bytes
// in the file, so that a finished download needs no second read to verify.
//
// One PartFile serves every attempt of a fetch. Bytes kept from an earlier
// attempt or fetch are hashed once, when the transfer resumes after them.
// Not thread-safe: the fetching thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/sha256.h"
#include "download/download.h"
#include "platform/file.h"

namespace herald::download {

class PartFile {
 public:
  // `progress` (may be empty) is called with (bytes of the payload held so
  // far, `want`) after every piece appended.
  PartFile(std::filesystem::path path, std::size_t bufferSize, ProgressFunc progress,
           std::int64_t want);

  const std::filesystem::path& Path() const { return path_; }
  // The size of the file on disk; 0 when it does not exist.
  Result<std::int64_t> SizeOnDisk() const;
  // Bytes of the payload held so far: those in the file and those buffered.
  std::int64_t Size() const { return written_ + static_cast<std::int64_t>(buffered_); }

  // Makes the running hash cover the first `offset` bytes in the file,
  // reading them unless it already does. Call before OpenAppend(offset).
  Status HashExisting(std::int64_t offset);
  // Creates or empties the file, keeping it open for Append. `step` names the
  // step in the error ("open part file", "truncate part file").
  Status StartEmpty(std::string_view step);
  // Opens the existing file, holding `offset` bytes, for Append.
  Status OpenAppend(std::int64_t offset);
  // Adds bytes; the buffer goes to the file whenever it is full.
  Status Append(std::string_view bytes);
  // Writes what is buffered and closes the file. Nothing to do when closed.
  Status Close();
  // Closes the file without writing the buffer and deletes it; a file that is
  // already gone counts as deleted.
  Status Remove();

  // The lowercase hex SHA-256 of the file's bytes, when the running hash
  // covers exactly the `size` bytes in the closed file; nullopt otherwise
  // (the caller then reads the file). Ends the running hash.
  std::optional<std::string> TakeDigest(std::int64_t size);

 private:
  Status flush();
  void resetHash();

  std::filesystem::path path_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t buffered_ = 0;
  ProgressFunc progress_;
  std::int64_t want_;
  platform::File file_;
  std::int64_t written_ = 0;  // bytes in the file
  std::unique_ptr<crypto::Sha256> hash_;
  std::int64_t hashed_ = 0;  // leading bytes of the file that hash_ covers
  bool hashValid_ = true;    // false after a failed write: the file may differ
};

}  // namespace herald::download
