// Client tweaks: the large-address-aware flag, the DirectX 9 check and the
// eqclient.ini performance values.
#include <string_view>

#include "app/app.h"
#include "base/strings.h"
#include "dx9/dx9.h"
#include "ini/ini.h"
#include "laa/laa.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::app {
namespace {

// What the gate's refusals name.
constexpr std::string_view kLAAWhat = "4GB LAA";
constexpr std::string_view kIniWhat = "eqclient.ini";

}  // namespace

// Derives the path from the executable path that clientExePath returns, so any failure to find
// that executable is returned unchanged and no ini path is produced.
Result<std::filesystem::path> App::clientIniPath() {
  // eqgame.exe and eqclient.ini share the client folder.
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path exe, clientExePath());
  return exe.parent_path() / ini::kClientIniName;
}

Result<bool> App::GetLAAStatus() {
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path exe, clientExePath());
  return laa::Status(exe);
}

// The executable path is resolved before the gate is asked. The admission held in `gate` lives
// until the return, so laa::SetLAA runs while it holds, and any refusal names kLAAWhat.
Status App::EnableLAA() {
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path exe, clientExePath());
  HERALD_ASSIGN_OR_RETURN(auto gate, admitClientMutation(kLAAWhat));
  return laa::SetLAA(exe, true);
}

Status App::DisableLAA() {
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path exe, clientExePath());
  HERALD_ASSIGN_OR_RETURN(auto gate, admitClientMutation(kLAAWhat));
  return laa::SetLAA(exe, false);
}

// Goes through the same admission as EnableLAA and DisableLAA before laa::Restore changes the
// executable.
Status App::RestoreLAABackup() {
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path exe, clientExePath());
  HERALD_ASSIGN_OR_RETURN(auto gate, admitClientMutation(kLAAWhat));
  return laa::Restore(exe);
}

Result<bool> App::GetDX9Status() { return dx9::Checker{}.Check(); }

// Only a failed settings load is returned as an error. An empty client folder or an ini that
// cannot be loaded gives a settings value whose Reason says why. The path comes from the
// ClientRoot setting rather than from clientExePath.
Result<ini::ClientIniSettings> App::GetClientIniSettings() {
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  ini::ClientIniSettings unavailable;
  if (TrimSpace(loaded.settings.ClientRoot).empty()) {
    unavailable.Reason = ini::kReasonNoClientFolder;
    return unavailable;
  }
  const std::filesystem::path path = PathFromText(loaded.settings.ClientRoot) / ini::kClientIniName;
  auto file = ini::Load(path);
  if (!file) {
    unavailable.Reason = ini::LoadFailureReason(file.error());
    return unavailable;
  }
  // The settings report whether the one-time backup beside the ini exists; a failed Stat counts as
  // no backup.
  const bool backupExists = platform::Stat(platform::OneTimeBackupPath(path)).has_value();
  return ini::SettingsFromFile(*file, backupExists);
}

// Changes are applied to the loaded file in memory first, so a failed apply leaves the file on
// disk untouched.
Status App::ApplyClientIniSettings(const ini::ClientIniSettings& settings) {
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path path, clientIniPath());
  HERALD_ASSIGN_OR_RETURN(ini::File file, ini::Load(path));
  HERALD_TRY(ini::ApplySettings(file, settings));
  // When nothing changed, no admission is asked for, nothing is written and no event is sent.
  if (!file.Dirty()) return Ok();
  HERALD_ASSIGN_OR_RETURN(auto gate, admitClientMutation(kIniWhat));
  HERALD_TRY(file.Save());
  // Sent only after Save succeeds, while the admission is still held.
  emit("clientini:updated");
  return Ok();
}

}  // namespace herald::app
