// The resumable verified downloader. Read this first when fetching a payload.
//
// Downloader::Fetch streams one payload over HTTP(S) into "<destination>.part",
// resuming from the bytes an earlier attempt or fetch left there, hashing the
// bytes as they arrive, and renames the file to the destination only once its
// size and SHA-256 are the expected ones: the destination never holds anything
// else. Transient failures are retried after a pause; an attempt that receives
// nothing for StallTimeout is abandoned and the next one resumes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "download/rate_limit.h"
#include "net/http_client.h"

namespace herald::download {

// The defaults that zero, negative or absent Downloader fields take.
inline constexpr std::int64_t kDefaultChunkSize = 4 * 1024 * 1024;
inline constexpr int kDefaultMaxRetries = 3;
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{60'000};

// The pause before retry number `attempt` (1, 2, ...).
using BackoffFunc = std::function<std::chrono::milliseconds(int attempt)>;
// Waits `pause` unless `ctx` ends first; returns false when it ended.
using SleepFunc = std::function<bool(const Context& ctx, std::chrono::milliseconds pause)>;
// Bytes now in the .part file (those kept from earlier attempts included) and
// the expected size. Called on the fetching thread after every write.
using ProgressFunc = std::function<void(std::int64_t have, std::int64_t want)>;

// The received file is not the expected one. Found with As<ErrIntegrity>(err),
// also through ErrIntegrityCleanup. Sizes are decimal, hashes lowercase hex.
struct ErrIntegrity {
  std::string URL;
  std::string DestPath;
  std::string Field;  // "size" or "sha256"
  std::string Want;
  std::string Got;

  // "download integrity <field> mismatch for <redacted url>: want <w> got <g>"
  std::string Text() const;
};

// An integrity failure after which deleting the .part file failed. The error
// carrying it wraps both the integrity error and the deletion error.
struct ErrIntegrityCleanup {
  ErrIntegrity Integrity;
  Error Remove;

  // The integrity text followed by "; remove part: <deletion error>".
  std::string Text() const;
};

// Settings of a fetcher. A default-constructed record is usable; Fetch applies
// the defaults to its own copy, so one Downloader may serve many fetches.
struct Downloader {
  // Carries every request. Absent: net::NewHttpClient().
  std::shared_ptr<net::HttpClient> Client;
  // Size of the one copy buffer of a fetch and the largest single write.
  std::int64_t ChunkSize = 0;
  // Retries after the first attempt.
  int MaxRetries = 0;
  // Absent: attempt x 100 ms.
  BackoffFunc Backoff;
  // Longest time an attempt may go without receiving data (the wait for the
  // response headers and every gap in the body; not the whole transfer).
  std::chrono::milliseconds StallTimeout{0};
  // The pause between attempts. Absent: Context::SleepFor. Tests replace it
  // so that they do not wait for the back-off.
  SleepFunc Sleep;
  // A bandwidth limit shared with other fetches. Absent: unlimited.
  std::shared_ptr<RateLimit> Limit;

  // Fetches `url` (http or https) into `dest`, creating its parent folders.
  // `wantSHA256` (hex, any letter case, not empty) and `wantSize` (bytes, 0 or
  // more) describe the payload. On success `dest` holds the verified payload
  // and no .part file remains. Runs on the calling thread and blocks on
  // network and disk; `ctx` ends it early with the context's error.
  //
  // Errors: ErrIntegrity or ErrIntegrityCleanup (the .part file is deleted,
  // never retried); "download: http status <code>" (retried for 429 and 5xx
  // only); "download: <url>: no data for <duration>: ..." wrapping
  // ErrTimedOut; "download: Get <url>: <sanitised cause>" for transport
  // failures; "download: ..." for argument, file and rename failures. Every
  // failure but an integrity one keeps the .part file for the next fetch to
  // resume, and none touches `dest`.
  Status Fetch(const Context& ctx, std::string_view url, const std::filesystem::path& dest,
               std::string_view wantSHA256, std::int64_t wantSize,
               const ProgressFunc& progress = {}) const;
};

}  // namespace herald::download
