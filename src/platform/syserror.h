// Recognising system error codes across operating systems.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strings.h"

namespace herald::platform {

bool IsNotExist(const Error& err);
bool IsExist(const Error& err);
// Access denied (EACCES, EPERM or EROFS; ERROR_ACCESS_DENIED on Windows).
bool IsPermission(const Error& err);
bool IsDiskFull(const Error& err);
// Another process holds the file (a sharing violation on Windows, busy elsewhere).
bool IsInUse(const Error& err);

// The calling thread's last system error as an Error reading "<op> <path>: <text>".
Error LastSystemError(std::string_view op, const std::filesystem::path& path);
Error SystemError(std::string_view op, const std::filesystem::path& path, int code);
// The same for an operation on no file: "<op>: <text>".
Error LastSystemError(std::string_view op);

}  // namespace herald::platform
