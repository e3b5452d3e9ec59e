// Placing a client's window on Windows: its first visible, titled top-level
// window, moved without resizing, raising or activating it.
#include <windows.h>

#include "launch/launch.h"
#include "launch/window_search.h"
#include "platform/syserror.h"

namespace herald::launch {
namespace {

struct Search {
  DWORD pid = 0;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  if (::GetWindowThreadProcessId(window, &owner) == 0 || owner != search->pid) return TRUE;
  if (!::IsWindowVisible(window)) return TRUE;
  wchar_t title[256];
  if (::GetWindowTextW(window, title, 256) == 0) return TRUE;
  search->found = window;
  return FALSE;  // the first match ends the enumeration
}

class Win32Positioner final : public WindowPositioner {
 public:
  Status Position(const Context& ctx, const ProcessRef& ref, int box, int offset,
                  std::chrono::milliseconds timeout) override {
    return detail::PlaceWhenShown(ctx, ref, timeout, [&](std::int64_t pid) -> Result<bool> {
      // The callback runs on this thread, before EnumWindows returns.
      Search search{.pid = static_cast<DWORD>(pid)};
      ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
      if (search.found == nullptr) return false;
      constexpr UINT kFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;  // 0x0015
      if (!::SetWindowPos(search.found, nullptr, box * offset, box * offset, 0, 0, kFlags)) {
        return Error::Wrap("launch", platform::LastSystemError("SetWindowPos"));
      }
      return true;
    });
  }
};

}  // namespace

std::shared_ptr<WindowPositioner> DefaultWindowPositioner() {
  return std::make_shared<Win32Positioner>();
}

}  // namespace herald::launch
