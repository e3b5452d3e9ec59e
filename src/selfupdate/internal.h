// The steps of checking, staging and installing, private to the module (and
// its tests).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/http_client.h"
#include "platform/atomic_file.h"
#include "selfupdate/applier.h"
#include "selfupdate/latest.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate {

namespace fs = std::filesystem;

// Refusals of the redirect policies; a refused redirect ends the request as a
// transport failure that wraps one of these.
inline const Sentinel ErrUnsafeRedirect{"selfupdate: unsafe redirect"};
inline const Sentinel ErrRedirectDowngrade{"selfupdate: redirect downgrade"};
inline const Sentinel ErrTooManyRedirects{"selfupdate: too many redirects"};
inline const Sentinel ErrRedirectDisallowedHost{"selfupdate: redirect to disallowed host"};

// Metadata and signature requests: at most two redirects, each to an allowed
// address, never from https to another scheme, never from an address that
// needs no signature to one that does.
net::RedirectPolicy metadataRedirectPolicy();
// Program downloads: at most four redirects, each to allowedDownloadURL,
// never from https to another scheme.
net::RedirectPolicy downloadRedirectPolicy();

// Rules 1 to 6 of the executable address; failures wrap ErrVerification.
Status validateExecutableURL(const Latest& latest, layout::Target target);

// "path is a reparse point" when `path` itself is a symbolic link, junction
// or other reparse point; the system error when it cannot be looked at.
Status rejectReparsePoint(const fs::path& path);
// Creates the staging directory (owner only) and refuses it, or what it
// resolves to, when it is a reparse point.
Status ensureStagingDir(const std::string& dir);
// "TheGildedHerald-v<major>.<minor>.<patch>[-<cleaned pre-release>]" and the
// platform's staged suffix (".exe"). Errors wrap ErrVerification.
herald::Result<std::string> stagedFilename(const Latest& latest);
// The staged file's path inside `dir`. Errors wrap ErrVerification.
herald::Result<fs::path> stagedPathFor(const std::string& dir, const Latest& latest);

// The client of program downloads: `given` when present, else the platform's
// client with connect and response-header limits of 30 s and
// downloadRedirectPolicy, but no overall limit.
std::shared_ptr<net::HttpClient> downloadClient(std::shared_ptr<net::HttpClient> given);

// Size, SHA-256 and executable format of a staged (or copied) program; every
// failure wraps ErrVerification.
Status verifyStagedFile(const fs::path& path, const Latest& latest);

// The running executable with its links resolved; errors wrap ErrResolveExecutable.
herald::Result<fs::path> resolveRunningExe(const Applier& applier);

// How every staged file name begins.
inline constexpr std::string_view kStagedPrefix = "TheGildedHerald-v";

// The new build made ready beside the executable, so that installing it is
// one rename: on the same volume the staged file itself (made executable);
// across volumes a copy next to `exe`, flushed and checked again, removed
// unless placed.
class ReadyBuild {
 public:
  static herald::Result<ReadyBuild> Prepare(const fs::path& staged, const fs::path& exe,
                                            bool sameVolume, const Latest& latest);
  // Renames the ready build over `exe` (`rename` for the staged file).
  Status PlaceAt(const fs::path& exe,
                 const std::function<Status(const fs::path&, const fs::path&)>& rename);

 private:
  ReadyBuild(fs::path staged, std::optional<platform::TempFile> copy)
      : staged_(std::move(staged)), copy_(std::move(copy)) {}
  fs::path staged_;
  std::optional<platform::TempFile> copy_;
};

}  // namespace herald::selfupdate
