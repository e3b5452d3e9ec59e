#include "app/bindings.h"

#include "logging/home_mask.h"

namespace herald::app {

void RegisterBindings(App& app, bridge::BindingTable& t) {
  // No error text reaches the player with the home folder in it.
  t.SetErrorFilter(logging::MaskUserHome);
  t.Bind("GetVersion", [&app] { return app.GetVersion(); });
  t.Bind("IsDevMode", [&app] { return app.IsDevMode(); });
  t.Bind("GetSettings", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto s, app.GetSettings());
    return settings::ToJSON(s);
  });
  t.Bind("GetConfig", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto cfg, app.GetConfig());
    return config::ToJSON(cfg);
  });
  t.Bind("GetConfigStatus", [&app] { return config::ToJSON(app.GetConfigStatus()); });
  t.Bind("RefreshConfig", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto result, app.RefreshConfig());
    return ToJSON(result);
  });
  t.Bind("GetEnvironments", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto list, app.GetEnvironments());
    auto out = nlohmann::ordered_json::array();
    for (const auto& env : list) out.push_back(config::ToJSON(env));
    return out;
  });
  t.Bind("GetLauncherState", [&app] { return ToJSON(app.GetLauncherState()); });
  t.Bind("Patch", [&app] { return app.Patch(); });
  t.Bind("CancelPatch", [&app] { return app.CancelPatch(); });
  t.Bind("SavePreferences", [&app](std::string theme, bool themeChosen, bool autoPlayEnabled,
                                   int countdownSeconds, std::string environment,
                                   bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx) {
    return app.SavePreferences(theme, themeChosen, autoPlayEnabled, countdownSeconds, environment,
                               minimizeOnLaunch, boxStagger, boxStaggerOffsetPx);
  });
}

}  // namespace herald::app
