/*
 * Registers each App operation in the binding table under a fixed name, so the interface calls
 * them by that name. Each lambda captures `app` by reference, forwards its arguments unchanged and
 * either returns App's answer as is (a value or a Status) or turns it into JSON through the ToJSON
 * overload that matches its type. Operations that answer a Result use HERALD_ASSIGN_OR_RETURN, so
 * a failure becomes the binding's own answer and nothing is encoded. The error filter is installed
 * on the same table before any operation is bound.
 */
#include "app/bindings.h"

#include "crypto/secret.h"
#include "logging/home_mask.h"

namespace herald::app {
namespace {

#ifdef _WIN32
// Fixed at compile time, so a given build reports the same "system" value on every call, whatever
// shell it runs in.
constexpr const char* kSystem = "windows";
#else
constexpr const char* kSystem = "linux";
#endif

}  // namespace

void RegisterBindings(App& app, bridge::BindingTable& t) {
  // No error text reaches the player with the home folder in it.
  t.SetErrorFilter(logging::MaskUserHome);
  t.Bind("GetVersion", [&app] { return app.GetVersion(); });
  // Without a shell context App answers kind "browser" and windowControls false, so the page then
  // receives {"kind":"browser","windowControls":false,"system":…} in that key order.
  t.Bind("GetShellInfo", [&app] {
    const shell::ShellInfo info = app.GetShellInfo();
    // The page may be shown on another machine than the launcher's: it
    // learns the launcher's system for its hints (where a file lives).
    return nlohmann::ordered_json{
        {"kind", info.kind}, {"windowControls", info.windowControls}, {"system", kSystem}};
  });
  // These five window operations have no answer and do nothing when App has no shell context.
  t.Bind("ShowWindow", [&app] { app.ShowWindow(); });
  t.Bind("WindowMinimise", [&app] { app.WindowMinimise(); });
  t.Bind("WindowToggleMaximise", [&app] { app.WindowToggleMaximise(); });
  t.Bind("WindowStartDrag", [&app] { app.WindowStartDrag(); });
  t.Bind("WindowClose", [&app] { app.WindowClose(); });
  // Only an address whose scheme is http or https, compared in lowercase, is opened: a scheme
  // written "HTTPS" passes, while a "file" scheme or text that does not parse as a URL answers the
  // not-a-web-address sentence.
  t.Bind("OpenExternal", [&app](std::string address) { return app.OpenExternal(address); });
  // Fails with a sentence when logging::Dir() is empty; otherwise answers whatever opening the
  // folder answers.
  t.Bind("OpenLogFolder", [&app] { return app.OpenLogFolder(); });
  t.Bind("IsDevMode", [&app] { return app.IsDevMode(); });
  // A failed GetSettings is answered as its error; only a loaded value is converted with
  // settings::ToJSON.
  t.Bind("GetSettings", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto s, app.GetSettings());
    return settings::ToJSON(s);
  });
  t.Bind("GetConfig", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto cfg, app.GetConfig());
    return config::ToJSON(cfg);
  });
  // This has no failure path of its own, so the status is encoded straight away.
  t.Bind("GetConfigStatus", [&app] { return config::ToJSON(app.GetConfigStatus()); });
  t.Bind("RefreshConfig", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto result, app.RefreshConfig());
    return ToJSON(result);
  });
  t.Bind("GetEnvironments", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto list, app.GetEnvironments());
    // Built as an explicit array so that no environments is answered as [] and not as null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& env : list) out.push_back(config::ToJSON(env));
    return out;
  });
  // The three feeds each answer a view that is encoded with no error path; a failed fetch shows
  // inside the view, not as an error.
  t.Bind("GetServerStatus", [&app] { return ToJSON(app.GetServerStatus()); });
  t.Bind("GetLeaderboard", [&app] { return ToJSON(app.GetLeaderboard()); });
  t.Bind("RefreshLeaderboard", [&app] { return ToJSON(app.RefreshLeaderboard()); });
  t.Bind("GetChangelog", [&app] { return ToJSON(app.GetChangelog()); });
  t.Bind("RefreshChangelog", [&app] { return ToJSON(app.RefreshChangelog()); });
  t.Bind("GetUpdateState", [&app] { return selfupdate::ToJSON(app.GetUpdateState()); });
  t.Bind("CheckForUpdate", [&app]() -> Result<nlohmann::ordered_json> {
    App::UpdateCheck check = app.CheckForUpdate();
    // The sentence is the answer when the check failed; the state it comes
    // with is the one GetUpdateState answers.
    if (check.err) return *check.err;
    // Reached only when check.err is empty; when it is set, the state is not encoded at all.
    return selfupdate::ToJSON(check.state);
  });
  t.Bind("ApplyUpdate", [&app] { return app.ApplyUpdate(); });
  t.Bind("GetLauncherState", [&app] { return ToJSON(app.GetLauncherState()); });
  t.Bind("Patch", [&app] { return app.Patch(); });
  t.Bind("CancelPatch", [&app] { return app.CancelPatch(); });
  t.Bind("ListProfiles", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto list, app.ListProfiles());
    auto out = nlohmann::ordered_json::array();
    for (const auto& view : list) out.push_back(profile::ToJSON(view));
    return out;
  });
  t.Bind("AddProfile",
         [&app](std::string label, std::string account, std::string password,
                std::string serverSelect) -> Result<nlohmann::ordered_json> {
           auto view = app.AddProfile(label, account, password, serverSelect);
           // The wipe comes before the error check, so the lambda's copy of the password is
           // cleared on success and on failure alike; placing it after the early return would
           // leave the copy intact whenever AddProfile fails.
           crypto::WipeString(password);
           if (!view) return view.error();
           return profile::ToJSON(*view);
         });
  t.Bind("UpdateProfile",
         [&app](std::string id, std::string label, std::string account, std::string password,
                std::string serverSelect, bool clearPassword) -> Result<nlohmann::ordered_json> {
           // clearPassword is forwarded beside the password, and the same wipe-before-return order
           // as in AddProfile holds.
           auto view = app.UpdateProfile(id, label, account, password, serverSelect, clearPassword);
           crypto::WipeString(password);
           if (!view) return view.error();
           return profile::ToJSON(*view);
         });
  t.Bind("DeleteProfile", [&app](std::string id) { return app.DeleteProfile(id); });
  t.Bind("SetActiveProfile", [&app](std::string id) { return app.SetActiveProfile(id); });
  t.Bind("GetActiveProfile", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto active, app.GetActiveProfile());
    // Answered as a two-element array: the encoded profile first, then the pair's second member as
    // it is.
    return nlohmann::ordered_json::array({profile::ToJSON(active.first), active.second});
  });
  t.Bind("ResetProfileStore", [&app] { return app.ResetProfileStore(); });
  t.Bind("GetClientFolders", [&app] {
    // Starting from an explicit object means no folders is answered as {} rather than null; should
    // an environment name repeat, the later folder overwrites the earlier one.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [env, folder] : app.GetClientFolders()) out[env] = folder;
    return out;
  });
  t.Bind("SelectClientFolder", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto info, app.SelectClientFolder());
    return client::ToJSON(info);
  });
  t.Bind("SelectClientFolderFor", [&app](std::string env) -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto info, app.SelectClientFolderFor(env));
    return client::ToJSON(info);
  });
  t.Bind("ClearClientFolderFor", [&app](std::string env) { return app.ClearClientFolderFor(env); });
  t.Bind("GetClientInfo", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto info, app.GetClientInfo());
    return client::ToJSON(info);
  });
  t.Bind("OpenGameDirectory", [&app] { return app.OpenGameDirectory(); });
  // The request id and the chosen path are handed to App as received; this lambda does not check
  // either of them.
  t.Bind("AnswerSelectDirectory", [&app](std::string requestID, std::string path) {
    return app.AnswerSelectDirectory(requestID, path);
  });
  t.Bind("GetLAAStatus", [&app] { return app.GetLAAStatus(); });
  t.Bind("EnableLAA", [&app] { return app.EnableLAA(); });
  t.Bind("DisableLAA", [&app] { return app.DisableLAA(); });
  t.Bind("RestoreLAABackup", [&app] { return app.RestoreLAABackup(); });
  t.Bind("GetDX9Status", [&app] { return app.GetDX9Status(); });
  t.Bind("GetClientIniSettings", [&app]() -> Result<nlohmann::ordered_json> {
    HERALD_ASSIGN_OR_RETURN(auto settings, app.GetClientIniSettings());
    return ini::ToJSON(settings);
  });
  // The record is decoded before App is called, so a record that ini::FromJSON rejects is answered
  // with its error and ApplyClientIniSettings never runs.
  t.Bind("ApplyClientIniSettings", [&app](nlohmann::ordered_json record) -> Status {
    HERALD_ASSIGN_OR_RETURN(auto settings, ini::FromJSON(record));
    return app.ApplyClientIniSettings(settings);
  });
  t.Bind("Launch", [&app] { return app.Launch(); });
  t.Bind("LaunchBox", [&app](std::string profileID) { return app.LaunchBox(profileID); });
  t.Bind("RunningClients", [&app] {
    // An explicit array again, so no running clients answers [].
    auto out = nlohmann::ordered_json::array();
    for (const auto& client : app.RunningClients()) out.push_back(ToJSON(client));
    return out;
  });
  t.Bind("SavePreferences", [&app](std::string theme, bool themeChosen, bool autoPlayEnabled,
                                   int countdownSeconds, std::string environment,
                                   bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx) {
    // The eight values are forwarded positionally, so the order of this lambda's parameters must
    // stay in step with App::SavePreferences; no value is range-checked here.
    return app.SavePreferences(theme, themeChosen, autoPlayEnabled, countdownSeconds, environment,
                               minimizeOnLaunch, boxStagger, boxStaggerOffsetPx);
  });
  t.Bind("SaveDownloadPreferences", [&app](int transfers, int limitKBps) {
    // Both numbers pass through unchecked; any limits are applied by App.
    return app.SaveDownloadPreferences(transfers, limitKBps);
  });
}

}  // namespace herald::app
