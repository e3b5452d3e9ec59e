/*
 * Picks the placement to save at close from the closing geometry and the placement saved before.
 */
#include "app/window_state.h"

namespace herald::app {

std::optional<settings::WindowState> NextWindowState(
    const std::optional<settings::WindowState>& saved, const shell::WindowGeometry& now) {
  if (now.minimised) return saved;
  if (!now.maximised) return settings::WindowState{now.x, now.y, now.width, now.height, false};
  // Overlap test: each rectangle starts before the other ends on both axes, e.g. saved x 100 width
  // 800 against maximised x 0 width 1920 passes as 100 < 1920 and 0 < 900.
  if (saved && saved->X < now.x + now.width && now.x < saved->X + saved->Width &&
      saved->Y < now.y + now.height && now.y < saved->Y + saved->Height) {
    settings::WindowState kept = *saved;
    kept.Maximised = true;
    return kept;
  }
  const int width = saved ? saved->Width : kDefaultWindowWidth;
  const int height = saved ? saved->Height : kDefaultWindowHeight;
  return settings::WindowState{now.x + (now.width - width) / 2, now.y + (now.height - height) / 2,
                               width, height, true};
}

}  // namespace herald::app
