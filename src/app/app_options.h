// Construction options that replace a dependency of the App (tests and
// development tools use them; production passes none).
#pragma once

#include "app/app.h"

namespace herald::app {

struct AppOptions {
  // Loads the configuration with `loader` instead of the production layers.
  static Option WithConfigLoader(config::Loader loader) {
    return [loader = std::move(loader)](App& app) { app.configLoader_ = loader; };
  }
};

}  // namespace herald::app
