/*
 * Runs a child process on POSIX with its standard output, and optionally its standard error, on a
 * pipe. The constructor spawns it with posix_spawn, and ReadLine buffers what arrives and hands it
 * out a line at a time. Wait polls waitpid and caches the exit status in exitStatus_. Terminate
 * and the destructor check that cache, so a process already reaped is neither signalled nor waited
 * for again.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/child_process.h"

extern char** environ;

namespace herald::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, Capture capture) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 below. If the pipe
  // cannot be made, pid_ stays -1 and Started() is false.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<std::string> envStrings;
  // Copies this process's environment, dropping any name that `env` gives, so the entries from
  // `env` added below replace rather than duplicate. An entry with no '=' is matched by its whole
  // text.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (env.contains(entry.substr(0, eq))) continue;
    envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The program path doubles as argv[0].
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (capture == Capture::kOutputAndError) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  }
  pid_t pid = 0;
  // posix_spawn does not search PATH, so `program` must be a path. On failure pid_ stays -1, but
  // the read end is still kept.
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  outFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  // Kills and reaps a child that was never waited for, so no zombie is left behind.
  if (pid_ > 0 && !exitStatus_) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid_), &status, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{outFd_, POLLIN, 0};
    // A poll that times out or fails loops back, and the deadline check above then ends the wait.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(outFd_, buf, sizeof buf);
    // End of file or a read error ends the reading; text after the last newline stays in buffer_
    // and is never returned.
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exitStatus_) return exitStatus_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (r == static_cast<pid_t>(pid_)) {
      // A child ended by a signal is reported as 128 plus the signal, as shells do: SIGKILL (9)
      // gives 137 and SIGTERM (15) gives 143.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // waitpid with WNOHANG cannot wait with a time limit, so the status is polled every 20 ms
    // until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> ChildProcess::Terminate(std::chrono::milliseconds timeout) {
  if (pid_ > 0 && !exitStatus_) ::kill(static_cast<pid_t>(pid_), SIGTERM);
  return Wait(timeout);
}

std::string LauncherPath() { return HERALD_LAUNCHER_PATH; }

}  // namespace herald::testing
