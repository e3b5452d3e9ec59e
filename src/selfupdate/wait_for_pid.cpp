/*
 * Finds the first "--wait-pid" and polls that process with the injectable liveness check until it
 * is gone or options.limit passes. Unlike PreviousLauncherPID, it accepts zero and negative
 * numbers and waits on them.
 */
#include "selfupdate/wait_for_pid.h"

#include <charconv>
#include <thread>

#include "logging/logging.h"
#include "platform/process.h"

namespace herald::selfupdate {

void waitForPID(const std::vector<std::string>& args, const WaitOptions& options) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--wait-pid") continue;
    const std::string& text = args[i + 1];
    std::int64_t pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // A value that is not a number ends the scan without any wait.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return;
    logging::Printf("startup: waiting for previous launcher (pid {}) to exit", pid);
    auto alive = options.processAlive ? options.processAlive : platform::ProcessAlive;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(options.poll);
    }
    return;
  }
}

}  // namespace herald::selfupdate
