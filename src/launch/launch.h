// Starting the game and knowing its processes: the one place the launcher
// touches eqgame.exe processes. It starts the client from a client folder under
// strict path rules, keeps a handle on every process it started (a pid alone
// may be reused), lists eqgame.exe processes it did not start and moves a
// client's window once it shows.
//
// Windows starts eqgame.exe itself; Linux starts it through Wine
// ("<wine> <eqgame.exe> patchme"), holds a pidfd as the process handle and
// places the client's X11 window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace herald::launch {

// The identity of a launched process. The registered handle (see
// CaptureProcessRef), not the time, is what keeps the identity across pid reuse.
struct ProcessRef {
  std::int64_t PID = 0;
  Time StartedAt{};  // the clock read immediately before the process was created
};

// The result of a launch.
struct Proc {
  std::int64_t PID = 0;
  Time StartedAt{};
  ProcessRef Ref;
};

// The caller's bookkeeping for a launch. The game receives neither value: no
// account, profile, password or box number is passed to eqgame.exe.
struct LaunchOptions {
  std::string ProfileID;
  int BoxIndex = 0;
};

// Process creation flags of the game on Windows: DETACHED_PROCESS |
// CREATE_NEW_PROCESS_GROUP.
inline constexpr std::uint32_t kCreationFlags = 0x00000208;
// The game's single argument.
inline constexpr std::string_view kGameArgument = "patchme";

// A prepared start of the game.
struct Command {
  std::filesystem::path Program;     // the resolved eqgame.exe
  std::vector<std::string> Args;     // {"patchme"}
  std::filesystem::path WorkingDir;  // the canonical client folder
  std::uint32_t CreationFlags = kCreationFlags;
};

// Starts a prepared command and returns the new process's id at once, without
// waiting for it.
using ExecFunc = std::function<Result<std::int64_t>(const Command&)>;

// The system's start: CreateProcess on Windows; on Linux the Wine command
// (WINE, else wine on the PATH) with the program as its first argument, and
// when no Wine is found an error that tells the player what to install.
Result<std::int64_t> DefaultExec(const Command& command);

struct Launcher {
  ExecFunc Exec = DefaultExec;

  // Starts `name` (eqgame.exe) from the client folder `root`. Every failure
  // reads "launch: ..." and leaves nothing behind.
  Result<Proc> LaunchWith(std::string_view root, std::string_view name,
                          const LaunchOptions& options) const;
};

// LaunchWith of a Launcher with the system's start.
Result<Proc> LaunchWith(std::string_view root, std::string_view name, const LaunchOptions& options);

// Registers a handle on process `pid` (closing one already registered for the
// pid) and returns its ref; without a handle the ref still carries the pid.
ProcessRef CaptureProcessRef(std::int64_t pid, Time startedAt);
// Whether the process of `ref` still runs; never fails (an error answers false).
bool ProcessRefAlive(const ProcessRef& ref);
// Waits up to `timeout` (at least 1 ms) for the process of `ref` to end. True
// when it ended or cannot be waited on.
bool WaitProcessRef(const ProcessRef& ref, std::chrono::milliseconds timeout);
// The pid-only aliveness test, for processes without a registered handle. A
// reused pid fools it.
bool DefaultProcessAlive(std::int64_t pid);

// What tells this run of process `pid` from any later process given the
// same pid: on Linux the boot id with the start time in clock ticks, on
// Windows the creation time. An error when the process cannot be looked at
// (it does not run).
Result<std::string> ProcessStartIdentity(std::int64_t pid);

// The folder a client process runs from: on Linux its working folder (the
// client folder it was started in), on Windows the folder of its program.
Result<std::filesystem::path> ProcessFolder(std::int64_t pid);

// The ids of the running eqgame.exe processes (name compared ignoring case;
// on Linux also a Wine process whose first argument ends in eqgame.exe). On a
// failed walk: the error (the ids found so far are lost to the caller).
Result<std::vector<std::int64_t>> FindEqgameProcesses();

// Moves a client's window.
class WindowPositioner {
 public:
  virtual ~WindowPositioner() = default;
  // Waits up to `timeout` for the titled visible window of `ref`'s process and
  // moves its top-left corner to (box*offset, box*offset) without resizing,
  // raising or activating it.
  // Ends early with ctx's error when `ctx` ends.
  virtual Status Position(const Context& ctx, const ProcessRef& ref, int box, int offset,
                          std::chrono::milliseconds timeout) = 0;
};

// The system's positioner: the window API on Windows, X11 on Linux.
std::shared_ptr<WindowPositioner> DefaultWindowPositioner();

}  // namespace herald::launch
