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

inline const Sentinel ErrExecutableNotPE32{
    "eqgame.exe is not a 32-bit Windows program, so 4GB LAA does not apply to it."};
// Carried by the refusal to change an executable whose path (or whose backup's
// path) is a symbolic link, junction or other reparse point.
inline const Sentinel ErrPathIsLink{"a link to another file"};

// Whether the flag is set. Errors: "eqgame.exe could not be read: <cause>",
// ErrExecutableNotPE32.
Result<bool> Status(const std::filesystem::path& exe);

// Sets the flag when `wanted`, else clears it. Nothing is written when the
// flag is already as wanted; otherwise the backup is made first (once ever)
// and the executable is replaced atomically, then read back. Errors:
// the read's, ErrExecutableNotPE32, the backup's ("The 4GB LAA backup could
// not be ..."), the write's ("eqgame.exe could not be replaced: ..."), a
// change that did not hold, and ErrPathIsLink. Each reads as a sentence with
// the system's cause after it.
herald::Status SetLAA(const std::filesystem::path& exe, bool wanted);

// Writes the backup's bytes atomically over the executable (recreating it
// when missing); the backup stays. Errors: a backup that cannot be read or is
// not a 32-bit program, an executable that cannot be checked or is not a
// file, the write's, and ErrPathIsLink.
herald::Status Restore(const std::filesystem::path& exe);

}  // namespace herald::laa
