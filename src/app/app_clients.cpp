// Launching: the admission that refuses anything unsafe, the start of
// eqgame.exe with the environment's login host, the list of running clients
// and the window stagger of several boxes.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "base/strings.h"
#include "eqhost/eqhost.h"
#include "logging/logging.h"

namespace herald::app {
namespace {

// The cap counts the tracked clients still alive plus any untracked eqgame.exe processes running
// from the same client folder.
constexpr int kMaxClients = 6;
constexpr auto kWindowPlacementTimeout = std::chrono::seconds(30);
constexpr std::string_view kUnassignedLabel = "Unassigned";

// Uses the captured process reference when it holds a positive PID, and otherwise falls back to
// checking the bare pid.
bool clientAlive(const launch::ProcessRef& ref, std::int64_t pid) {
  return ref.PID > 0 ? launch::ProcessRefAlive(ref) : launch::DefaultProcessAlive(pid);
}

}  // namespace

// Runs its checks in this order: no patch or update is running, no update is required, settings
// load, the client folder is set and verified, the environment's host is published and valid, a
// verified patch exists, and the folder is verified again. opsMu_ is released after the first
// check, so execLaunch repeats it under its own lock.
Result<App::LaunchSnapshot> App::buildLaunchSnapshot() {
  {
    std::lock_guard lock(opsMu_);
    if (patching_ || updateApplying_) return errPatchAlreadyRunning;
  }
  HERALD_TRY(refuseIfUpdateRequired());

  LaunchSnapshot snap;
  {
    // The settings are copied into the snapshot, so every later step and the launch itself use
    // this one copy.
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.status) return loaded.status.error();
    snap.settings = loaded.settings;
  }
  if (TrimSpace(snap.settings.ClientRoot).empty()) return errClientFolderNotConfigured;
  client::Verification checked = client::Verify(snap.settings.ClientRoot);
  if (!checked.status) return checked.status.error();

  const config::Config cfg = getMergedConfig();
  snap.env = snap.settings.Environment;
  auto section = cfg.EnvironmentByKey(snap.env);
  if (!section || TrimSpace(section->Host).empty()) {
    return Error(
        "This server has not published its login address yet. Try again later or choose "
        "another server.");
  }
  // The trimmed host is the value that is validated, written into the client folder and logged.
  snap.host = std::string(TrimSpace(section->Host));
  HERALD_TRY(eqhost::ValidateHost(snap.host));
  // Later steps use the root reported by verification, not the raw ClientRoot text.
  snap.clientRoot = checked.info.Root;

  // A verified patch of exactly this environment and folder, from the
  // manifest the server publishes now.
  HERALD_TRY(CheckVerifiedForLaunch(snap.env, snap.clientRoot));

  // The folder may have changed while the manifest loaded.
  client::Verification again = client::Verify(snap.clientRoot);
  if (!again.status) return again.status.error();
  return snap;
}

// The caller must hold clientsMu_. The record file is rewritten only when a dead client was
// removed. The return value is the number still alive.
int App::pruneClientsLocked() {
  const std::size_t before = clients_.size();
  std::erase_if(clients_, [](const TrackedClient& c) { return !clientAlive(c.ref, c.pid); });
  if (clients_.size() != before) recordClientsLocked();
  return static_cast<int>(clients_.size());
}

// Each tracked client is sliced to its ClientRecord. A failed save is only logged, so a launch
// still succeeds without its record.
void App::recordClientsLocked() {
  if (!settings_) return;
  const std::vector<ClientRecord> records(clients_.begin(), clients_.end());
  if (auto saved = SaveClientRecords(settings_->BaseDir() / kClientRecordsFileName, records);
      !saved) {
    logging::Printf("launch: could not record the running clients: {}", saved.error().Text());
  }
}

// A recorded pid is adopted only when that process's current start identity equals the stored one
// and the pid is not already tracked.
void App::adoptRecordedClients() {
  if (!settings_) return;
  std::lock_guard lock(clientsMu_);
  for (const ClientRecord& r : LoadClientRecords(settings_->BaseDir() / kClientRecordsFileName)) {
    // Only the very process that was started: a later one given its pid
    // started at another time.
    auto now = launch::ProcessStartIdentity(r.pid);
    if (r.startIdentity.empty() || !now || *now != r.startIdentity) continue;
    if (std::ranges::any_of(clients_, [&](const TrackedClient& c) { return c.pid == r.pid; })) {
      continue;
    }
    clients_.push_back(TrackedClient{r, launch::CaptureProcessRef(r.pid, r.startedAt)});
    logging::Printf("launch: still running from before: pid={} box={}", r.pid, r.boxIndex);
  }
  // Rewrites the file even when nothing was adopted, so records of processes that have ended drop
  // out.
  recordClientsLocked();
}

// The caller must hold clientsMu_. A failed process listing counts 0. A folder comparison that
// errors through `ec` counts as a different folder.
int App::untrackedClientsLocked(const std::string& clientRoot) {
  auto pids = findEqgameProcessesFn_();
  if (!pids) return 0;
  const std::filesystem::path root = PathFromText(clientRoot);
  int count = 0;
  for (std::int64_t pid : *pids) {
    if (std::ranges::any_of(clients_, [pid](const TrackedClient& c) { return c.pid == pid; })) {
      continue;
    }
    auto folder = launch::ProcessFolder(pid);
    std::error_code ec;
    if (folder && std::filesystem::equivalent(*folder, root, ec)) ++count;
  }
  return count;
}

int App::pruneAndCountAlive() {
  std::lock_guard lock(clientsMu_);
  return pruneClientsLocked();
}

// opsMu_ is held for the whole launch, so a patch or update cannot start midway. clientsMu_ is
// taken only briefly, and never while the game is being started.
Result<RunningClient> App::execLaunch(const std::string& profileID, const std::string& label,
                                      const LaunchSnapshot& snap) {
  // Launches never overlap, and the client-mutation gate waits while one runs.
  std::lock_guard ops(opsMu_);
  if (patching_ || updateApplying_) return errPatchAlreadyRunning;
  int box = 0;
  {
    std::lock_guard lock(clientsMu_);
    // Clients started some other way from this folder count as well.
    if (pruneClientsLocked() + untrackedClientsLocked(snap.clientRoot) >= kMaxClients) {
      return Error(fmt::format(
          "{} clients are already running, the most the launcher starts. Close one first.",
          kMaxClients));
    }
    // An empty profile ID (unassigned) may run any number of times; only a named profile is
    // limited to one.
    if (!profileID.empty()) {
      for (const TrackedClient& c : clients_) {
        if (c.profileID == profileID)
          return Error("This profile is already playing. Choose another profile.");
      }
    }
    // The lowest box no running client holds, so a new window never lands on
    // a running one's place.
    while (std::ranges::any_of(clients_,
                               [box](const TrackedClient& c) { return c.boxIndex == box; })) {
      ++box;
    }
  }

  // The environment's login host is written into the client folder before eqgame.exe starts, so
  // the new client reads this environment's host.
  HERALD_TRY(eqhost::Write(PathFromText(snap.clientRoot), snap.host));
  HERALD_ASSIGN_OR_RETURN(
      const launch::Proc proc,
      launcher_.LaunchWith(snap.clientRoot, "eqgame.exe",
                           launch::LaunchOptions{.ProfileID = profileID, .BoxIndex = box}));
  {
    // The identity is captured before clientsMu_ is taken. A failed capture stores an empty
    // string, which adoptRecordedClients later refuses to adopt.
    auto identity = launch::ProcessStartIdentity(proc.PID);
    std::lock_guard lock(clientsMu_);
    clients_.push_back(
        TrackedClient{ClientRecord{.pid = proc.PID,
                                   .startIdentity = identity ? *identity : std::string(),
                                   .profileID = profileID,
                                   .label = label,
                                   .boxIndex = box,
                                   .startedAt = proc.StartedAt},
                      proc.Ref});
    recordClientsLocked();
  }
  emit("clients:updated");
  logging::Printf("launch: started pid={} box={} env={} host={}", proc.PID, box, snap.env,
                  snap.host);

  // Copied into the task by value because `snap` is a reference the task may outlive.
  const launch::ProcessRef ref = proc.Ref;
  const int offset = snap.settings.BoxStaggerOffsetPx;
  const bool stagger = snap.settings.BoxStagger;
  startTask([this, ref, box, offset, stagger](const Context&) {
    maybeStaggerWindow(ref, box, offset, stagger);
  });
  return RunningClient{.PID = proc.PID,
                       .ProfileID = profileID,
                       .Label = label,
                       .BoxIndex = box,
                       .StartedAt = proc.StartedAt,
                       .Alive = true};
}

// Box 0, a disabled stagger or an invalid PID leaves the window alone. Other boxes are moved by
// the positioner using the box number and the offset, with up to kWindowPlacementTimeout to place
// the window.
void App::maybeStaggerWindow(const launch::ProcessRef& ref, int box, int offset, bool stagger) {
  if (!stagger || box <= 0 || ref.PID <= 0) return;
  Status placed = windowPositioner_->Position(rootCtx_, ref, box, offset, kWindowPlacementTimeout);
  // A window left where the game put it needs nothing from the player (no
  // display, a game that ended, a window that never showed): the support log
  // keeps why, and the game keeps running.
  if (!placed && !rootCtx_.Done()) {
    logging::Printf("launch: window stagger skipped for box {}: {}", box + 1,
                    placed.error().Text());
  }
}

// Returns the active profile's ID and label. It returns an empty ID and the "Unassigned" label
// when there is no active profile, the profile store fails to load, or the profile is gone.
std::pair<std::string, std::string> App::launchProfileLabel(const settings::Settings& s) {
  if (!s.ActiveProfileID.empty()) {
    // A broken profile store never blocks play: the client starts unassigned.
    if (auto doc = loadProfilesDocument()) {
      if (const profile::Profile* p = doc->Find(s.ActiveProfileID)) return {p->ID, p->Label};
    }
  }
  return {"", std::string(kUnassignedLabel)};
}

// Only a failed status is logged; a successful one passes through unchanged.
Status App::refusedLaunch(Status status) {
  if (!status) logging::Printf("launch: refused: {}", status.error().Text());
  return status;
}

Status App::Launch() {
  auto snap = buildLaunchSnapshot();
  if (!snap) return refusedLaunch(snap.error());
  auto [profileID, label] = launchProfileLabel(snap->settings);
  auto started = execLaunch(profileID, label, *snap);
  if (!started) return refusedLaunch(started.error());
  return Ok();
}

// The profile is checked before the snapshot, so a bad choice fails before the manifest loads. It
// is looked up again afterwards, and the launch uses that second copy.
Status App::LaunchBox(const std::string& profileID) {
  auto findProfile = [this, &profileID]() -> Result<profile::Profile> {
    if (profileID.empty()) return Error("Choose a profile to play.");
    HERALD_ASSIGN_OR_RETURN(const profile::Profiles doc, loadProfilesDocument());
    const profile::Profile* p = doc.Find(profileID);
    if (p == nullptr) return Error("That profile no longer exists. Choose another profile.");
    return *p;
  };
  auto before = findProfile();
  if (!before) return refusedLaunch(before.error());
  auto snap = buildLaunchSnapshot();
  if (!snap) return refusedLaunch(snap.error());
  // The profile may have gone while the manifest loaded.
  auto p = findProfile();
  if (!p) return refusedLaunch(p.error());
  auto started = execLaunch(p->ID, p->Label, *snap);
  if (!started) return refusedLaunch(started.error());
  return Ok();
}

// Dead clients are pruned first, so every listed entry is alive.
std::vector<RunningClient> App::RunningClients() {
  std::lock_guard lock(clientsMu_);
  pruneClientsLocked();
  std::vector<RunningClient> out;
  for (const TrackedClient& c : clients_) {
    out.push_back(RunningClient{.PID = c.pid,
                                .ProfileID = c.profileID,
                                .Label = c.label,
                                .BoxIndex = c.boxIndex,
                                .StartedAt = c.startedAt,
                                .Alive = true});
  }
  return out;
}

}  // namespace herald::app
