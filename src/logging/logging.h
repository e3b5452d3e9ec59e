// The support log: one text file per user (herald.log in the directory given
// to Init) that the player can send to support. Each line is
// "YYYY/MM/DD HH:MM:SS <message>" in UTC, with the user's home directory
// masked as "%USERPROFILE%".
//
// Process-wide and thread-safe: every operation takes one mutex, so lines from
// several threads never interleave and Init/Close never race a write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"

namespace herald::logging {

// The file size above which Init moves herald.log to herald.1.log.
inline constexpr std::uint64_t kRotateBytes = 5 * 1024 * 1024;

// Opens the support log in `dir` (created with its parents, mode 0700):
// rotates a herald.log larger than kRotateBytes to herald.1.log (a failed
// rotation is ignored), opens herald.log for appending (mode 0600), then
// closes the previous log, if any. Masks the home directory reported by the
// system. On failure the module keeps its earlier state.
Status Init(const std::filesystem::path& dir);
// The same with the home directory to mask given by the caller (nullopt: no
// masking). A home of 3 characters or fewer, such as a drive root, is not masked.
Status Init(const std::filesystem::path& dir, std::optional<std::string> home);

// Writes `message` as one line (a line end is added when missing), masking
// the home directory. Does nothing while no log is open; write failures are
// ignored.
void Write(std::string message);

// Formats with fmt ("{}" placeholders) and writes the result as one line.
template <class... A>
void Printf(fmt::format_string<A...> format, A&&... args) {
  Write(fmt::format(format, std::forward<A>(args)...));
}

// The directory of the last successful Init, or empty. Unchanged by Close.
std::filesystem::path Dir();

// Closes the log; later writes do nothing until the next Init.
void Close();

}  // namespace herald::logging
