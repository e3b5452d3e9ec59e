// Starting the launcher executable from a test and reading its output.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace herald::testing {

class ChildProcess {
 public:
  // What ReadLine reads: standard output, or standard error written into the
  // same pipe too (standard error is this process's own otherwise).
  enum class Capture { kOutput, kOutputAndError };

  // Starts `program` with `args`; `env` entries are added to (or replace in)
  // this process's environment. The captured streams are read line by line.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               Capture capture = Capture::kOutput);
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // The next line of standard output, or nullopt at the end or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Waits for the exit status; nullopt when the process is still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Asks the process to end (SIGTERM) and waits for it.
  std::optional<int> Terminate(std::chrono::milliseconds timeout);
  long Pid() const { return pid_; }

 private:
  long pid_ = -1;
  std::intptr_t handle_ = 0;  // the process handle where the system has one (Windows)
  int outFd_ = -1;
  std::string buffer_;
  std::optional<int> exitStatus_;
};

// The path of the launcher built beside the tests (set by CMake).
std::string LauncherPath();

}  // namespace herald::testing
