// Linux: the GTK window with its WebKitGTK view (shell/gtk/). The web view
// keeps no data on disk, so the window description's state folder is unused.
#include "shell/desktop_shell.h"

#include "shell/assets.h"
#include "shell/gtk/gtk_shell.h"

namespace herald::shell {

Status RunDesktopShell(const bridge::BindingTable& table, const Hooks& hooks,
                       const WindowDescription& window) {
  HERALD_ASSIGN_OR_RETURN(auto shell, gtk::GtkShell::Create(table, hooks, window, FindAsset));
  shell->Run();
  return Ok();
}

}  // namespace herald::shell
