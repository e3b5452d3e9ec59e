// Window and shell actions.
#include "app/app.h"
#include "logging/logging.h"

namespace herald::app {

void App::ShowWindow() {
  logging::Printf("window: second launcher start; bringing this window forward");
  if (auto ctx = shellContext()) {
    ctx->Unminimise();
    ctx->Show();
  }
}

std::string App::GetVersion() const { return version_; }

}  // namespace herald::app
