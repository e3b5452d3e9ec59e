// The update check: fetches the signed latest-release document, validates it
// and compares its version with the running one. A check has no state of its
// own and never writes to disk; any number may run at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"
#include "net/http_client.h"
#include "selfupdate/latest.h"

namespace herald::selfupdate {

// Every request of a check (the document and its signature) is limited to this.
inline constexpr std::chrono::seconds kCheckTimeout{5};
// Largest accepted document and signature file: exactly 64 KiB is accepted.
inline constexpr std::int64_t kMaxMetadataBytes = 65536;

inline constexpr std::string_view kMessageAvailable = "update available";
inline constexpr std::string_view kMessageUpToDate = "launcher is up to date";
inline constexpr std::string_view kMessageDevBuild = "development build; updates disabled";

// The inputs of one check.
struct Checker {
  // Carries the requests; absent: the platform's client.
  std::shared_ptr<net::HttpClient> HTTPClient;
  // The configured metadata address (MetadataURL()); HERALD_LATEST_URL may
  // replace it when it is not blank.
  std::string URL;
  // The running version as compiled into the build; "dev" for a development build.
  std::string Current;
  // Extra PEM bundle of trusted certificate authorities (test servers); empty:
  // the system's store only.
  std::string CAFile;
};

// The outcome of a check.
struct Result {
  bool Available = false;     // Latest.Version is newer than Current
  selfupdate::Latest Latest;  // the validated metadata; all zero when none was read
  std::string Current;        // the running version, exactly as given
  std::string Message;        // one of the kMessage texts
};

// {"available", "latest", "current", "message"} in that order.
nlohmann::ordered_json ToJSON(const Result& result);

// Runs one check on the calling thread (network bound, at most a few times
// kCheckTimeout). Errors wrap exactly one kind: ErrNotConfigured,
// ErrNetwork (address, transport, status, redirect refusal, time limit),
// ErrVerification (version, size, JSON, validation) or ErrSignature.
herald::Result<Result> Check(const Checker& checker, const Context& ctx);

}  // namespace herald::selfupdate
