// Staging and installing a newer launcher build.
//
// Stage downloads the program named by a validated Latest record into a
// private staging directory and checks it again (size, SHA-256, format).
// Apply then moves the running executable to "<exe>.old", puts the staged
// program in its place, starts it with "--wait-pid <our pid>" and calls Exit.
// Every failure leaves the running launcher in place: before the rename
// nothing has changed, after it "<exe>.old" is renamed back. The new build's
// start-up removes "<exe>.old" (CleanupOld).
//
// One Applier runs one staging or installation at a time; the download runs
// on the caller's thread and calls the progress function there.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "download/download.h"
#include "net/http_client.h"
#include "selfupdate/latest.h"

namespace herald::selfupdate {

struct Applier {
  // The downloader; absent: a default one per staging. Used without an
  // HTTP client, a copy of it gets the download client.
  std::optional<download::Downloader> Downloader;
  // The download client; absent: the platform's client with the download
  // limits and redirect policy.
  std::shared_ptr<net::HttpClient> HTTPClient;
  // Directory of staged builds, created owner-only when missing.
  std::string StagingDir;
  // The running executable's path; absent: the platform's answer.
  std::function<herald::Result<std::filesystem::path>()> ExePath;
  // Starts a program without waiting for it; absent: a plain detached start.
  std::function<Status(const std::filesystem::path&, const std::vector<std::string>&)> Exec;
  // Passed to the new build after "--wait-pid <pid>": the options this
  // launcher was started with that the new one keeps (browser mode, its port).
  std::vector<std::string> RestartArgs;
  // Ends the running launcher after a successful installation; absent: nothing.
  std::function<void()> Exit;
  // Renames a file, replacing the target; absent: platform::Rename.
  std::function<Status(const std::filesystem::path&, const std::filesystem::path&)> Rename;
  // Whether two paths lie on the same volume; absent: the platform's answer
  // (drive letter or share prefix on Windows, device id on Linux).
  std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> SameVolume;
};

// The application's applier: staging in `stagingDir` (the "updates" folder of
// the settings directory), the executable path from `exePath`, a detached
// start, and an exit with status 0.
Applier NewProductionApplier(std::string stagingDir,
                             std::function<herald::Result<std::filesystem::path>()> exePath);

// Downloads and checks the build `latest` names; returns the staged path.
// `progress` receives (bytes so far, expected size) after each block. On
// failure neither the staged file nor its ".part" file remains. Errors:
// Validate's; ErrInstall (staging directory); ErrVerification (name, path,
// integrity, staged-file check); ErrNetwork (any other download failure,
// cancellation and deadline included).
herald::Result<std::filesystem::path> Stage(const Applier& applier, const Context& ctx,
                                            Latest latest,
                                            const download::ProgressFunc& progress = {});

// Installs the staged build and, on success, has started it and called Exit.
// Errors: Validate's; ErrVerification (staged file); ErrResolveExecutable;
// ErrInstall (reparse points, preserving, placing or starting, with the old
// executable restored; when restoring fails too both errors are joined).
Status Apply(const Applier& applier, const std::filesystem::path& staged, Latest latest);

// Removes "<running exe>.old", ignoring every failure.
void CleanupOld(const Applier& applier);

// Removes staged builds (and their partial downloads) from the staging
// directory, ignoring every failure: a build that was not installed is
// downloaded and checked again when the player installs it.
void CleanStaged(const Applier& applier);

}  // namespace herald::selfupdate
