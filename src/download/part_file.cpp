/*
 * Buffers and writes the payload of a .part file while keeping a running SHA-256 of it. Append
 * copies each incoming piece into one fixed buffer, and flush moves a full buffer to the file. The
 * hash is fed a piece only while it already covers every byte held so far. StartEmpty, or
 * HashExisting followed by OpenAppend, sets where an attempt begins. Close writes out what is left
 * in the buffer, and TakeDigest hands out the hash once the file, the hash and the requested size
 * agree. A failed write or close clears hashValid_, which sends the caller to read the file
 * instead.
 */
#include "download/part_file.h"

#include "download/errors.h"
#include "platform/syserror.h"

namespace herald::download {

// The buffer is allocated once and shared by the write path and by HashExisting's reads, so
// neither needs memory of its own.
PartFile::PartFile(std::filesystem::path path, std::size_t bufferSize, ProgressFunc progress,
                   std::int64_t want)
    : path_(std::move(path)),
      buffer_(new char[bufferSize]),
      capacity_(bufferSize),
      progress_(std::move(progress)),
      want_(want),
      hash_(std::make_unique<crypto::Sha256>()) {}

Result<std::int64_t> PartFile::SizeOnDisk() const {
  auto info = platform::Stat(path_);
  if (!info) {
    // A missing file means nothing is held yet, so a fresh download starts at offset 0 instead of
    // failing.
    if (platform::IsNotExist(info.error())) return 0;
    return info.error();
  }
  return static_cast<std::int64_t>(info->size);
}

void PartFile::resetHash() {
  hash_ = std::make_unique<crypto::Sha256>();
  hashed_ = 0;
  hashValid_ = true;
}

Status PartFile::HashExisting(std::int64_t offset) {
  // Skips the reread when the hash already covers exactly `offset` bytes, as when an attempt
  // resumes right where the previous one stopped writing.
  if (hashValid_ && hashed_ == offset) return Ok();
  resetHash();
  auto file = platform::File::OpenRead(path_);
  if (!file) return StepFailure("hash part file", file.error());
  // Reads at most one buffer per call: offset 10 MiB with a 1 MiB buffer takes ten reads. A read
  // of 0 bytes ends the loop early, and the check below turns that short file into an error.
  while (hashed_ < offset) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(offset - hashed_, static_cast<std::int64_t>(capacity_)));
    auto n = file->Read(buffer_.get(), want);
    if (!n) return StepFailure("hash part file", n.error());
    if (*n == 0) break;
    hash_->Update(std::string_view(buffer_.get(), *n));
    hashed_ += static_cast<std::int64_t>(*n);
  }
  if (hashed_ != offset) {
    hashValid_ = false;
    return StepFailure("hash part file", Error("the file is shorter than its size"));
  }
  return Ok();
}

// The old handle is closed and buffered bytes are dropped unwritten, since the file is emptied
// anyway; the hash restarts at zero bytes.
Status PartFile::StartEmpty(std::string_view step) {
  (void)file_.Close();
  buffered_ = 0;
  auto file = platform::File::Create(path_, platform::OpenMode::kTruncate);
  if (!file) return StepFailure(step, file.error());
  file_ = std::move(*file);
  written_ = 0;
  resetHash();
  return Ok();
}

// Leaves the hash alone: the caller runs HashExisting(offset) first, so hashed_ equals offset and
// Append keeps feeding the hash.
Status PartFile::OpenAppend(std::int64_t offset) {
  (void)file_.Close();
  buffered_ = 0;
  auto file = platform::File::Create(path_, platform::OpenMode::kAppendExisting);
  if (!file) return StepFailure("open part file", file.error());
  file_ = std::move(*file);
  written_ = offset;
  return Ok();
}

Status PartFile::Append(std::string_view bytes) {
  // Hashing each piece as it arrives spreads the work evenly over the
  // transfer instead of pausing the reading for a whole buffer at a time.
  if (hashValid_ && hashed_ == Size()) {
    // When the hash has fallen behind, it stays behind, and TakeDigest later returns nullopt.
    hash_->Update(bytes);
    hashed_ += static_cast<std::int64_t>(bytes.size());
  }
  while (!bytes.empty()) {
    // With a 64 KiB buffer holding 40 KiB, a 30 KiB piece copies 24 KiB, flushes, then copies the
    // remaining 6 KiB.
    const std::size_t n = std::min(bytes.size(), capacity_ - buffered_);
    std::copy_n(bytes.data(), n, buffer_.get() + buffered_);
    buffered_ += n;
    bytes.remove_prefix(n);
    if (buffered_ == capacity_) HERALD_TRY(flush());
  }
  // Counted as they arrive, not as the buffer reaches the disk: with a large
  // buffer a slow connection would otherwise show no movement for seconds.
  if (progress_) progress_(Size(), want_);
  return Ok();
}

Status PartFile::flush() {
  if (buffered_ == 0) return Ok();
  const std::string_view bytes(buffer_.get(), buffered_);
  // Cleared before the write, so after a failure written_ stays unchanged and hashValid_ is false,
  // and TakeDigest declines.
  buffered_ = 0;
  if (auto wrote = file_.Write(bytes); !wrote) {
    hashValid_ = false;
    return StepFailure("write part file", wrote.error());
  }
  written_ += static_cast<std::int64_t>(bytes.size());
  return Ok();
}

Status PartFile::Close() {
  if (!file_.IsOpen()) return Ok();
  // The close runs even when the flush fails, so the handle is never left open; the flush error is
  // the one reported.
  Status flushed = flush();
  Status closed = file_.Close();
  if (!flushed) return flushed;
  if (!closed) {
    hashValid_ = false;
    return StepFailure("write part file", closed.error());
  }
  return Ok();
}

Status PartFile::Remove() {
  (void)file_.Close();
  buffered_ = 0;
  written_ = 0;
  resetHash();
  if (auto removed = platform::Remove(path_); !removed && !platform::IsNotExist(removed.error())) {
    return removed.error();
  }
  return Ok();
}

std::optional<std::string> PartFile::TakeDigest(std::int64_t size) {
  // An open file may still hold buffered bytes, and written_ must equal `size`, so the hash covers
  // exactly the bytes Stat measured. Clearing hashValid_ makes any second call return nullopt.
  if (file_.IsOpen() || !hashValid_ || hashed_ != size || written_ != size) return std::nullopt;
  hashValid_ = false;
  return hash_->FinishHex();
}

}  // namespace herald::download
