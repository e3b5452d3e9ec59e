/*
 * Builds the downloader's error values: each one pairs a readable text with a detail record
 * (httpStatusError, ErrIntegrity, ErrIntegrityCleanup) or with wrapped causes, so callers can test
 * them with Is and As while the message shows only a redacted URL. IsRetryable reads the status
 * detail back to decide whether to retry.
 */
#include "download/errors.h"

#include <fmt/format.h>

#include "base/time.h"
#include "net/http_client.h"
#include "textsafe/textsafe.h"

namespace herald::download {

std::string ErrIntegrity::Text() const {
  return fmt::format("download integrity {} mismatch for {}: want {} got {}", Field,
                     textsafe::RedactedURL(URL), Want, Got);
}

std::string ErrIntegrityCleanup::Text() const {
  return fmt::format("{}; remove part: {}", Integrity.Text(), Remove.Text());
}

std::string httpStatusError::Text() const { return fmt::format("download: http status {}", Code); }

Error HTTPStatusFailure(int code) {
  httpStatusError status{code};
  return Error(status.Text()).WithDetail(status);
}

Error IntegrityFailure(ErrIntegrity integrity) {
  std::string text = integrity.Text();
  return Error(std::move(text)).WithDetail(std::move(integrity));
}

Error IntegrityCleanupFailure(ErrIntegrity integrity, const Error& remove) {
  ErrIntegrityCleanup cleanup{std::move(integrity), remove};
  // The integrity error is rebuilt as an Error of its own so that As<ErrIntegrity> finds it
  // through the wrapper, next to the deletion error.
  return Error::Wrapping(cleanup.Text(), {IntegrityFailure(cleanup.Integrity), remove})
      .WithDetail(std::move(cleanup));
}

Error TransportFailure(std::string_view op, std::string_view url, const Error& cause) {
  // Only this coarse class enters the formatted text; the raw cause is kept among the wrapped
  // errors.
  Error sanitised("transport error");
  if (net::IsTimeout(cause)) {
    sanitised = ErrTimedOut;
  } else if (Is(cause, net::ErrNetwork) || Is(cause, net::ErrConnectionRefused) ||
             Is(cause, net::ErrBodyTooLarge)) {
    sanitised = Error("network error");
  } else if (cause.SysCode()) {
    sanitised = Error("connection error");
  }
  return Error::Wrapping(
      fmt::format("download: {} {}: {}", op, textsafe::RedactedURL(url), sanitised.Text()),
      {sanitised, cause});
}

Error StallFailure(std::string_view url, std::chrono::milliseconds stall) {
  return Error::Wrapping(fmt::format("download: {}: no data for {}: {}", textsafe::RedactedURL(url),
                                     FormatDuration(stall), ErrTimedOut.text),
                         {ErrTimedOut});
}

bool IsRetryable(const Error& err) {
  const auto* status = As<httpStatusError>(err);
  // Any error without an HTTP status detail, transport and stall failures included, counts as
  // retryable; among statuses only 429 and 500 and up do, so 404 is final.
  return status == nullptr || status->Code == 429 || status->Code >= 500;
}

Error StepFailure(std::string_view step, const Error& cause) {
  return Error::Wrap(fmt::format("download: {}", step), cause);
}

}  // namespace herald::download
