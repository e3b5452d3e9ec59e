// Win32 error codes. Errors made here carry the Win32 code in the system
// category; errno values (from the C runtime or std::filesystem, generic
// category) are recognised as well.
#include "platform/syserror.h"

#include <windows.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/system_message_win.h"

namespace herald::platform {
namespace {

// Codes in the generic category are errno values (from the C runtime or std::filesystem) and are
// compared against the POSIX list. Any other category is taken as a Win32 code, e.g.
// system-category 32 matches ERROR_SHARING_VIOLATION.
bool hasCode(const Error& err, std::initializer_list<DWORD> win32,
             std::initializer_list<int> posix) {
  auto code = err.SysCode();
  if (!code) return false;
  if (code->category() == std::generic_category()) {
    for (int c : posix) {
      if (code->value() == c) return true;
    }
    return false;
  }
  // The stored int is cast back to DWORD, the same cast SystemError made when it stored the code.
  for (DWORD c : win32) {
    if (static_cast<DWORD>(code->value()) == c) return true;
  }
  return false;
}

// The system's text for a Win32 code; inserts name `subject`.
std::string messageFor(DWORD code, std::string_view subject = {}) {
  std::string text = SystemMessage(code, subject);
  // When FormatMessage has no text for the code, the number is shown instead, e.g. "winapi error
  // #1234".
  if (text.empty()) return fmt::format("winapi error #{}", code);
  return text;
}

}  // namespace

bool IsNotExist(const Error& err) {
  return hasCode(err, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH},
                 {ENOENT, ENOTDIR});
}
bool IsExist(const Error& err) {
  return hasCode(err, {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS}, {EEXIST});
}
bool IsPermission(const Error& err) { return hasCode(err, {ERROR_ACCESS_DENIED}, {EACCES, EPERM}); }
bool IsDiskFull(const Error& err) {
  return hasCode(err, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}, {ENOSPC});
}
bool IsInUse(const Error& err) {
  return hasCode(err, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}, {EBUSY, ETXTBSY});
}

Error SystemError(std::string_view op, const std::filesystem::path& path, int code) {
  std::error_code ec(code, std::system_category());
  // Only the file name, not the whole path, fills the message's inserts, because the full path is
  // already at the front of the text.
  return Error::System(fmt::format("{} {}: {}", op, PathText(path),
                                   messageFor(static_cast<DWORD>(code), PathText(path.filename()))),
                       ec);
}

Error LastSystemError(std::string_view op, const std::filesystem::path& path) {
  return SystemError(op, path, static_cast<int>(::GetLastError()));
}

Error LastSystemError(std::string_view op) {
  // GetLastError is read before any formatting call can overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  return Error::System(fmt::format("{}: {}", op, messageFor(code)),
                       std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace herald::platform
