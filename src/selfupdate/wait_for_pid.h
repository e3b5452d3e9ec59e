// Waiting for the launcher process that an update is replacing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace herald::selfupdate {

struct WaitOptions {
  std::function<bool(std::int64_t)> processAlive;  // default: platform::ProcessAlive
  std::chrono::milliseconds limit{30000};
  std::chrono::milliseconds poll{100};
};

// Scans the command-line arguments (without the program name) for
// "--wait-pid <pid>" and, when present with a decimal number, waits until that
// process is gone or the limit has passed. Start-up continues in every case.
void waitForPID(const std::vector<std::string>& args, const WaitOptions& options = {});

}  // namespace herald::selfupdate
