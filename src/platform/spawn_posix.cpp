/*
 * Starts programs with posix_spawnp. SpawnSetup collects the attributes and file actions a
 * SpawnRequest asks for. SpawnProcess turns the request into the spawn call and returns the
 * child's id. SpawnDetached also reaps the child on a detached thread. The program is searched on
 * PATH, and the child inherits this process's environment.
 */
#include "platform/spawn_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/syserror.h"

// The current environment, passed unchanged to each child.
extern char** environ;

namespace herald::platform {
namespace {

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child's mask is emptied and every catchable signal reset to its
  // default action: a mask or an ignored signal would otherwise be inherited.
  // With `newSession` the child also starts a session of its own.
  int CleanSignals(bool newSession) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) {
      short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
      if (newSession) flags |= POSIX_SPAWN_SETSID;
      rc = ::posix_spawnattr_setflags(&attr_, flags);
    }
    return rc;
  }
  int ChangeDir(const std::filesystem::path& dir) {
    // Applied in the child before the program is started.
    return ::posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
  }
  int NullStdio() {
    // Descriptor 0 reads from /dev/null while 1 and 2 write to it; the loop stops at the first
    // failing action.
    int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    for (int fd = 1; fd <= 2 && rc == 0; ++fd) {
      rc = ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
    }
    return rc;
  }

  posix_spawnattr_t* Attr() { return &attr_; }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<std::int64_t> SpawnProcess(const SpawnRequest& request) {
  // argv[0] is both the program searched on PATH and the child's first argument, so an empty argv
  // has nothing to start.
  if (request.argv.empty()) return Error("start: no program given");
  const std::string& program = request.argv.front();
  SpawnSetup setup;
  if (int rc = setup.CleanSignals(request.newSession); rc != 0)
    return SystemError("start", program, rc);
  if (!request.workingDir.empty()) {
    if (int rc = setup.ChangeDir(request.workingDir); rc != 0) {
      return SystemError("start", program, rc);
    }
  }
  if (request.nullStdio) {
    if (int rc = setup.NullStdio(); rc != 0) return SystemError("start", program, rc);
  }
  // The list must end in a null pointer; its pointers refer into request.argv, which stays alive
  // through the spawn call.
  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) return SystemError("start", program, rc);
  return static_cast<std::int64_t>(pid);
}

Status SpawnDetached(const SpawnRequest& request) {
  HERALD_ASSIGN_OR_RETURN(const std::int64_t pid, SpawnProcess(request));
  // Waiting on the child reaps it when it ends, so it does not linger as a zombie, and the caller
  // never waits for it.
  std::thread([pid] {
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
  }).detach();
  return Ok();
}

}  // namespace herald::platform
