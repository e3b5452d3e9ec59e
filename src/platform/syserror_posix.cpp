/*
 * Builds Error values from errno codes and sorts them into kinds (not found, exists, permission,
 * disk full, in use). Each message is "<op> <path>: <strerror text>", and the code itself is kept
 * in the system category so the Is* tests can match it later.
 */
#include "platform/syserror.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace herald::platform {
namespace {

// Only an error that carries a system code can match; it matches when its value equals any of the
// listed errno values.
bool hasCode(const Error& err, std::initializer_list<int> codes) {
  auto code = err.SysCode();
  if (!code) return false;
  for (int c : codes) {
    if (code->value() == c) return true;
  }
  return false;
}

}  // namespace

bool IsNotExist(const Error& err) { return hasCode(err, {ENOENT, ENOTDIR}); }
bool IsExist(const Error& err) { return hasCode(err, {EEXIST}); }
// A read-only file system refuses a write just as a permission would.
bool IsPermission(const Error& err) { return hasCode(err, {EACCES, EPERM, EROFS}); }
bool IsDiskFull(const Error& err) { return hasCode(err, {ENOSPC, EDQUOT}); }
bool IsInUse(const Error& err) { return hasCode(err, {EBUSY, ETXTBSY}); }

Error SystemError(std::string_view op, const std::filesystem::path& path, int code) {
  // In the system category the raw errno comes back unchanged from SysCode, which is what hasCode
  // compares.
  std::error_code ec(code, std::system_category());
  return Error::System(fmt::format("{} {}: {}", op, PathText(path), std::strerror(code)), ec);
}

Error LastSystemError(std::string_view op, const std::filesystem::path& path) {
  return SystemError(op, path, errno);
}

Error LastSystemError(std::string_view op) {
  // errno is read once, before formatting runs, so the message and the stored code come from the
  // same error.
  const int code = errno;
  return Error::System(fmt::format("{}: {}", op, std::strerror(code)),
                       std::error_code(code, std::system_category()));
}

}  // namespace herald::platform
