// The patch module's shared errors and the player's view of a patch failure.
// Read this first when working on patching; the path guards are in
// patch/paths.h, the verified writes in patch/place.h and the stock backups
// and retired files in patch/backup.h.
//
// Every failure of a patch maps to one fixed sentence for the player
// (UserMessage) and a technical detail with the user's profile folder masked
// (Detail). All functions here are safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::patch {

inline const Sentinel ErrPlacedPathEscapes{"patch: placed path escapes client root"};
inline const Sentinel ErrPlacedPathProtected{"patch: placed path is protected"};
inline const Sentinel ErrPlacedPathForbidden{"patch: placed path is forbidden"};
inline const Sentinel ErrDestinationIsLink{"patch: destination is a symlink or junction"};
inline const Sentinel ErrCachePathIsLink{"patch: cache path contains a symlink or junction"};
inline const Sentinel ErrManifestLoadFailed{"patch: manifest load failed"};
inline const Sentinel ErrPlanFailed{"patch: plan failed"};

// The volume of the client folder has too little room for a patch. The
// error carrying it reads "patch: not enough free space: need <n> bytes,
// <m> available"; found with As<NotEnoughSpace>(err).
struct NotEnoughSpace {
  std::uint64_t needed = 0;
  std::uint64_t available = 0;
};
Error NotEnoughSpaceError(NotEnoughSpace e);

// Why a manifest could not be used, as the player reads it. The error that
// carries it reads UserMessage and wraps ErrManifestLoadFailed only: the
// underlying cause is not part of its chain.
struct ManifestError {
  std::string UserMessage;
  std::string Detail;        // the redacted source
  bool unreachable = false;  // the server could not be reached or failed on its side
};

// The error carrying `e`, with its text.
Error ManifestFailure(ManifestError e);

// A client folder the launcher cannot write to. The error that carries it
// reads `msg` and wraps `err`.
struct writableError {
  std::string msg;
  Error err;
};

// Probes the client folder, its "Resources" folder and "uifiles/default"
// (each when it exists) by creating and deleting a file, then creates
// ".herald". A failure is a writableError naming the folder that failed; for
// a folder inside Program Files (the ProgramFiles or ProgramFiles(x86)
// environment variable) the sentence says that Windows blocks it.
Status CheckWritable(const std::filesystem::path& clientDir);

// The one sentence shown to the player for `err`; "" for success.
std::string UserMessage(const Error& err);
std::string UserMessage(const Status& st);

// The technical detail for `err`: a ManifestError's redacted source, or the
// error's text with the user's home folder shown as %USERPROFILE%; "" for
// success.
std::string Detail(const Error& err);
std::string Detail(const Status& st);

// Whether `err` carries a ManifestError whose server was unreachable, so that
// an offline copy of the manifest may be used instead.
bool ServerUnreachable(const Error& err);

// Puts the configured `displayName` in place of Live, Test or Local in the
// unreachable sentence of a ManifestError. Any other error, or an empty
// display name, is returned unchanged.
Error ApplyEnvDisplayName(const Error& err, std::string_view environment,
                          std::string_view displayName);

}  // namespace herald::patch
