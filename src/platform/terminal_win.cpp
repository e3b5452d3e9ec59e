#include <windows.h>

#include <io.h>
#include <cstdio>

#include "platform/terminal.h"

namespace herald::platform {
namespace {

// Whether the stream's handle leads somewhere: a console, a file or a pipe.
bool handedOver(DWORD stream) {
  HANDLE h = ::GetStdHandle(stream);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void UseStartersConsole() {
  const bool out = handedOver(STD_OUTPUT_HANDLE);
  const bool err = handedOver(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started without a console
  // std::cout and std::cerr write through these C streams.
  if (!out && std::freopen("CONOUT$", "w", stdout) != nullptr) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  }
  if (!err && std::freopen("CONOUT$", "w", stderr) != nullptr) {
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
  }
}

}  // namespace herald::platform
