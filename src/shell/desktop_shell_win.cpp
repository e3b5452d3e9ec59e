// Windows: the app-mode browser window is not built yet; the caller falls
// back to browser mode.
#include "shell/desktop_shell.h"

namespace herald::shell {

Status RunDesktopShell(const bridge::BindingTable&, const Hooks&, const WindowDescription&) {
  return Error("the desktop window is not built for Windows yet");
}

}  // namespace herald::shell
