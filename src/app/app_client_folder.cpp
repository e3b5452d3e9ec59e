// Client folders: showing, choosing, forgetting, verifying and opening the
// client folder of each environment, and the gate every change to the
// client folder passes.
#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <system_error>

#include "app/app.h"
#include "base/strings.h"
#include "logging/logging.h"

namespace herald::app {
namespace {

constexpr std::string_view kFolderWhat = "the client folder";
constexpr std::string_view kChooserTitle = "Select EverQuest Client Folder";

bool knownEnvironment(std::string_view env) {
  for (std::string_view key : settings::KnownEnvironments()) {
    if (key == env) return true;
  }
  return false;
}

Error unknownEnvironment(const std::string& env) {
  return Error(fmt::format("unknown environment {}", Quote(env)));
}

// The environment other than `env` whose stored client folder is `folder`
// (the same folder however it is spelled or reached), if any. Two servers'
// releases in one folder would undo each other on every switch.
std::optional<std::string> folderOwner(const settings::Settings& s, const std::string& env,
                                       const std::string& folder) {
  for (const auto& [other, root] : s.ClientRoots) {
    if (other == env || TrimSpace(root).empty()) continue;
    std::error_code ec;
    if (std::filesystem::equivalent(PathFromText(root), PathFromText(folder), ec)) return other;
  }
  return std::nullopt;
}

Error folderAlreadyUsed(std::string owner) {
  if (!owner.empty())
    owner[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(owner[0])));
  return Error(fmt::format(
      "This folder is already the {} client folder. Choose a separate folder for each server.",
      owner));
}

}  // namespace

Result<bool> App::eqClientsRunning() {
  if (pruneAndCountAlive() > 0) return true;
  HERALD_ASSIGN_OR_RETURN(const auto pids, findEqgameProcessesFn_());
  return !pids.empty();
}

Result<std::unique_lock<std::mutex>> App::admitClientMutation(std::string_view what) {
  std::unique_lock lock(opsMu_);
  if (patching_ || updateApplying_) {
    return Error(fmt::format(
        "Wait until the patch, launch or update finishes, then change {} again.", what));
  }
  HERALD_ASSIGN_OR_RETURN(const bool running, eqClientsRunning());
  if (running) return Error(fmt::format("Close every EverQuest client before changing {}.", what));
  return lock;
}

std::vector<std::pair<std::string, std::string>> App::GetClientFolders() {
  settings::Settings s;
  {
    std::lock_guard lock(settingsMu_);
    s = settings_->Load().settings;  // a failed load still yields what it could read
  }
  std::vector<std::pair<std::string, std::string>> folders;
  for (std::string_view key : settings::KnownEnvironments()) {
    auto it = s.ClientRoots.find(std::string(key));
    folders.emplace_back(std::string(key), it == s.ClientRoots.end() ? "" : it->second);
  }
  return folders;
}

Result<client::Info> App::SelectClientFolder() {
  std::string env;
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.Usable()) return loaded.status.error();
    env = loaded.settings.Environment;
  }
  return SelectClientFolderFor(env);
}

Result<client::Info> App::SelectClientFolderFor(const std::string& env) {
  if (!knownEnvironment(env)) return unknownEnvironment(env);
  // Refuse before the dialog opens; no lock is held while it is open.
  HERALD_TRY(admitClientMutation(kFolderWhat));

  auto shell = shellContext();
  if (!shell) return Error("application not started");
  // A dialog on the page judges every typed path while it stays open, so the
  // player corrects it there; the path it answers is judged again.
  const shell::FolderCheck check = [this, &env](const std::string& path) -> Status {
    auto judged = judgeChosenFolder(env, path);
    if (!judged) return judged.error();
    return Ok();
  };
  HERALD_ASSIGN_OR_RETURN(const std::string chosen,
                          shell->SelectDirectory(rootCtx_, std::string(kChooserTitle), check));
  if (TrimSpace(chosen).empty()) return Error("no folder selected");
  HERALD_ASSIGN_OR_RETURN(const client::Info info, judgeChosenFolder(env, chosen));
  HERALD_TRY(storeClientRoot(env, info.Root));
  logging::Printf("client: {} folder set", env);
  return info;
}

Result<client::Info> App::judgeChosenFolder(const std::string& env, const std::string& path) {
  client::Verification checked = client::Verify(path);
  if (!checked.status) return checked.status.error();
  HERALD_TRY(checkWritable_(PathFromText(checked.info.Root)));
  std::lock_guard lock(settingsMu_);
  settings::LoadResult loaded = settings_->Load();
  if (auto owner = folderOwner(loaded.settings, env, checked.info.Root)) {
    return folderAlreadyUsed(*owner);
  }
  return checked.info;
}

Status App::ClearClientFolderFor(const std::string& env) {
  if (!knownEnvironment(env)) return unknownEnvironment(env);
  HERALD_TRY(storeClientRoot(env, ""));
  logging::Printf("client: {} folder cleared", env);
  return Ok();
}

Status App::storeClientRoot(const std::string& env, const std::string& folder) {
  std::string current;
  {
    // The gate stays held across the write, so that no patch, update or
    // launch starts between the check and the new folder.
    HERALD_ASSIGN_OR_RETURN(auto gate, admitClientMutation(kFolderWhat));
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.Usable()) return loaded.status.error();
    if (!folder.empty()) {
      if (auto owner = folderOwner(loaded.settings, env, folder)) return folderAlreadyUsed(*owner);
    }
    HERALD_TRY(settings_->Save(settings::SetClientRoot(loaded.settings, env, folder)));
    current = loaded.settings.Environment;
  }
  if (env == current) {
    // Play needs a fresh patch of the current environment's new folder.
    cancelActivePatch();
    clearVerification();
  }
  return Ok();
}

Result<client::Info> App::GetClientInfo() {
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  if (TrimSpace(loaded.settings.ClientRoot).empty()) {
    return errClientFolderNotConfigured;
  }
  client::Verification checked = client::Verify(loaded.settings.ClientRoot);
  if (!checked.status) return checked.status.error();
  return checked.info;
}

Status App::OpenGameDirectory() {
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  if (TrimSpace(loaded.settings.ClientRoot).empty()) {
    return errClientFolderNotConfigured;
  }
  auto shell = shellContext();
  if (!shell) return Error("application not started");
  return shell->OpenFolder(PathFromText(loaded.settings.ClientRoot));
}

Result<std::filesystem::path> App::clientExePath() {
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  if (TrimSpace(loaded.settings.ClientRoot).empty()) {
    return errClientFolderNotConfigured;
  }
  return PathFromText(loaded.settings.ClientRoot) / "eqgame.exe";
}

Status App::AnswerSelectDirectory(const std::string& requestID, const std::string& path) {
  auto shell = shellContext();
  if (!shell) return Error("application not started");
  return shell->AnswerSelectDirectory(requestID, path);
}

}  // namespace herald::app
