// Where the launcher window returns to on the next start.
#pragma once

#include <optional>

#include "settings/settings.h"
#include "shell/shell.h"

namespace herald::app {

// The size a window closed while maximised returns to when nothing is saved.
inline constexpr int kDefaultWindowWidth = 1100;
inline constexpr int kDefaultWindowHeight = 720;

// The placement to save for a window closing with geometry `now`, given the
// placement saved before. A minimised window keeps the saved placement; a
// maximised one keeps the saved normal rectangle when it overlaps the
// maximised one, else the saved (or default) size centred in it.
std::optional<settings::WindowState> NextWindowState(
    const std::optional<settings::WindowState>& saved, const shell::WindowGeometry& now);

}  // namespace herald::app
