// The native folder chooser of the launcher window. Main thread only.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace herald::shell::gtk {

// Opens a modal chooser for one folder over `parent`, titled `title`, with no
// default folder and no filters, and returns at once. `done` runs exactly
// once on the main thread: with the chosen folder, or with "" when the chooser
// is cancelled, closed or destroyed (its parent closing destroys it too).
GtkWidget* OpenFolderChooser(GtkWindow* parent, const std::string& title,
                             std::function<void(std::string)> done);

}  // namespace herald::shell::gtk
