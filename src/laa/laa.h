// The large-address-aware flag of the client executable: reading it, setting
// or clearing it, and restoring the one-time backup taken before the first
// change. Only the flag bit changes; the PE checksum is left as it is, so the
// client's masked digest stays the same.
//
// Changes (SetLAA, Restore) hold a process-wide edit lock for their whole
// duration; Status takes no lock. Neither the executable nor its backup is
// ever written through a symbolic link or other reparse point.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace herald::laa {

inline const Sentinel ErrExecutableNotPE32{"laa: executable is not PE32"};
// Carried by the refusal to change an executable whose path (or whose backup's
// path) is a symbolic link, junction or other reparse point.
inline const Sentinel ErrPathIsLink{"laa: path is a link"};

// Whether the flag is set. Errors: "laa: read: <cause>", ErrExecutableNotPE32.
Result<bool> Status(const std::filesystem::path& exe);

// Sets the flag when `wanted`, else clears it. Nothing is written when the
// flag is already as wanted; otherwise the backup is made first (once ever)
// and the executable is replaced atomically, then read back. Errors:
// "laa: read: ...", ErrExecutableNotPE32, the backup's ("laa: stat backup",
// "laa: create backup", "laa: write backup", "laa: close backup"), the
// write's ("laa: temp", "laa: write temp", "laa: close temp", "laa: rename"),
// "laa: verify failed after write", and ErrPathIsLink.
herald::Status SetLAA(const std::filesystem::path& exe, bool wanted);

// Writes the backup's bytes atomically over the executable (recreating it
// when missing); the backup stays. Errors: "laa: read backup: ...",
// "laa: backup invalid: ...", "laa: stat target: ...", "laa: target is not a
// regular file", the write's, and ErrPathIsLink.
herald::Status Restore(const std::filesystem::path& exe);

}  // namespace herald::laa
