// Downloader::Fetch: the checks of its arguments, the attempt loop with its
// retry rules, and the verification that decides whether the .part file
// becomes the destination.
#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "crypto/sha256.h"
#include "download/attempt.h"
#include "download/download.h"
#include "download/errors.h"
#include "download/part_file.h"
#include "platform/file.h"

namespace herald::download {
namespace {

Downloader withDefaults(const Downloader& given) {
  Downloader d = given;
  if (!d.Client) d.Client = net::NewHttpClient();
  if (d.ChunkSize <= 0) d.ChunkSize = kDefaultChunkSize;
  if (d.MaxRetries <= 0) d.MaxRetries = kDefaultMaxRetries;
  if (!d.Backoff) d.Backoff = [](int attempt) { return attempt * std::chrono::milliseconds(100); };
  if (d.StallTimeout.count() <= 0) d.StallTimeout = kDefaultStallTimeout;
  if (!d.Sleep) {
    d.Sleep = [](const Context& ctx, std::chrono::milliseconds pause) {
      return ctx.SleepFor(pause);
    };
  }
  return d;
}

struct Expected {
  std::string sha256;  // lowercase
  std::int64_t size;
};

// After an attempt whose body ended normally: the .part file must hold
// exactly the payload; then it becomes the destination. Integrity failures
// are returned with URL and DestPath still empty.
Status verifyAndPlace(const Context& ctx, PartFile& part, const std::filesystem::path& dest,
                      const Expected& want) {
  if (auto ended = ctx.Err()) return *ended;
  auto info = platform::Stat(part.Path());
  if (!info) return info.error();
  const auto size = static_cast<std::int64_t>(info->size);
  if (size != want.size) {
    return IntegrityFailure(
        {.Field = "size", .Want = std::to_string(want.size), .Got = std::to_string(size)});
  }
  std::optional<std::string> got = part.TakeDigest(size);
  if (!got) {
    // The running hash does not cover the file (a write failed on the way):
    // read the file instead.
    auto hashed = crypto::SHA256File(part.Path());
    if (!hashed) return StepFailure("hash part file", hashed.error());
    got = std::move(*hashed);
  }
  if (*got != want.sha256) {
    return IntegrityFailure({.Field = "sha256", .Want = want.sha256, .Got = *got});
  }
  if (auto ended = ctx.Err()) return *ended;
  if (auto renamed = platform::Rename(part.Path(), dest); !renamed) {
    return StepFailure("rename part file", renamed.error());
  }
  return Ok();
}

// Ends a fetch after an integrity failure: the .part file goes.
Error integrityOutcome(const ErrIntegrity& found, std::string_view url,
                       const std::filesystem::path& dest, PartFile& part) {
  ErrIntegrity integrity = found;
  integrity.URL = std::string(url);
  integrity.DestPath = PathText(dest);
  if (auto removed = part.Remove(); !removed) {
    return IntegrityCleanupFailure(std::move(integrity), removed.error());
  }
  return IntegrityFailure(std::move(integrity));
}

}  // namespace

Status Downloader::Fetch(const Context& ctx, std::string_view url,
                         const std::filesystem::path& dest, std::string_view wantSHA256,
                         std::int64_t wantSize, const ProgressFunc& progress) const {
  auto parsed = ParseURL(url);
  if (!parsed) return Error::Wrap("download: invalid url", parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Error("download: url scheme must be http or https");
  }
  if (wantSHA256.empty()) return Error("download: wantSHA256 must not be empty");
  const Expected want{ToLowerASCII(wantSHA256), wantSize};

  const Downloader d = withDefaults(*this);
  if (dest.has_parent_path()) {
    if (auto made = platform::MakeDirs(dest.parent_path()); !made) {
      return StepFailure("create parent dirs", made.error());
    }
  }
  std::filesystem::path partPath = dest;
  partPath += ".part";
  // A link where the partial download belongs is damage, never a place to
  // write: it goes, and the download starts afresh.
  if (auto info = platform::Lstat(partPath); info && info->isLink) {
    if (auto st = platform::Remove(partPath); !st) {
      return StepFailure("remove linked part file", st.error());
    }
  }
  PartFile part(std::move(partPath), static_cast<std::size_t>(d.ChunkSize), progress, wantSize);
  const std::string target(url);
  const AttemptTarget attemptTarget{*d.Client, target, wantSize, d.StallTimeout, d.Limit.get()};

  std::optional<Error> last;
  for (int attempt = 0; attempt <= d.MaxRetries; ++attempt) {
    if (attempt > 0 && !d.Sleep(ctx, d.Backoff(attempt))) {
      return ctx.Err().value_or(Error(ErrCanceled));
    }
    Status outcome = RunAttempt(ctx, attemptTarget, part);
    if (outcome) {
      outcome = verifyAndPlace(ctx, part, dest, want);
      if (outcome) return Ok();
      // The body is complete: a failure to read or move the file is final,
      // since another attempt would throw the verified bytes away.
      if (!As<ErrIntegrity>(outcome.error())) return outcome.error();
    }
    const Error& err = outcome.error();
    if (const auto* integrity = As<ErrIntegrity>(err)) {
      return integrityOutcome(*integrity, url, dest, part);
    }
    if (ctx.Done() || Is(err, ErrCanceled) || Is(err, ErrDeadlineExceeded)) return err;
    if (!IsRetryable(err)) return err;
    last = err;
  }
  return *last;
}

}  // namespace herald::download
