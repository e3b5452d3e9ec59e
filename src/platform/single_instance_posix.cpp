// POSIX single instance: an flock on "<id>.lock" decides who is first; the
// first listens on the Unix socket "<id>.sock" beside it, and a later start
// connects and writes "show\n", answered by "ok\n" (came forward) or "no\n"
// (closing). Both sides check that the other end belongs to the same user
// (SO_PEERCRED).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/single_instance.h"
#include "platform/single_instance_contend.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

// Whether the process at the other end of `fd` runs as this user.
bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

class PosixInstanceLock final : public InstanceLock {
 public:
  PosixInstanceLock(int lockFd, int listenFd, std::filesystem::path socketPath,
                    SecondStartFunc onSecondStart)
      : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    if (listenFd_ >= 0) {
      thread_ = std::thread([this, cb = std::move(onSecondStart)] { serve(cb); });
    }
  }

  ~PosixInstanceLock() override {
    if (wakePipe_[1] >= 0) (void)::write(wakePipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
      ::close(listenFd_);
      ::unlink(socketPath_.c_str());
    }
    for (int fd : wakePipe_) {
      if (fd >= 0) ::close(fd);
    }
    ::close(lockFd_);  // releases the flock
  }

 private:
  void serve(const SecondStartFunc& onSecondStart) {
    while (true) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
      if (::poll(fds, wakePipe_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!sameUser(client)) {
        ::close(client);
        continue;
      }
      // Bound the wait for the request line so a stuck peer cannot hang us.
      timeval tv{2, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[16] = {};
      ssize_t n = ::read(client, buf, sizeof buf - 1);
      if (n > 0 && std::strncmp(buf, "show\n", 5) == 0) {
        const bool shown = !onSecondStart || onSecondStart();
        (void)::write(client, shown ? "ok\n" : "no\n", 3);
      }
      ::close(client);
    }
  }

  int lockFd_;
  int listenFd_;
  int wakePipe_[2] = {-1, -1};
  std::filesystem::path socketPath_;
  std::thread thread_;
};

// Whether `dir` is a real folder (not a link) of this user that nobody else
// may enter.
bool ownerOnlyFolder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// The hand-over socket lives in an owner-only folder: the settings folder
// when it is private and the path fits (Unix socket paths are short), else
// the user's runtime folder, else a private folder of this user in the
// temporary folder. Its name there is derived from the settings folder.
Result<std::filesystem::path> socketPathFor(const std::filesystem::path& folder,
                                            const std::string& id) {
  auto path = folder / (id + ".sock");
  if (path.native().size() < sizeof(sockaddr_un{}.sun_path) && ownerOnlyFolder(folder)) {
    return path;
  }
  const auto name = id + "-" + std::to_string(std::hash<std::string>{}(folder.native())) + ".sock";
  std::filesystem::path dir = Getenv("XDG_RUNTIME_DIR");
  if (dir.empty() || !ownerOnlyFolder(dir)) {
    dir = std::filesystem::temp_directory_path() / ("herald-" + std::to_string(::getuid()));
    ::mkdir(dir.c_str(), 0700);
    if (!ownerOnlyFolder(dir)) return Error("single instance: no private folder for the socket");
  }
  path = dir / name;
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Error("single instance: socket path too long");
  }
  return path;
}

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Asks the first launcher to come forward, waiting for its answer until
// `giveUp`. Never talks to a socket of another user.
detail::HandOverAnswer handOver(const std::filesystem::path& socketPath,
                                std::chrono::steady_clock::time_point giveUp) {
  using detail::HandOverAnswer;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOverAnswer::kNoAnswer;
  sockaddr_un addr = addressOf(socketPath);
  HandOverAnswer answer = HandOverAnswer::kNoAnswer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && sameUser(fd) &&
      ::write(fd, "show\n", 5) == 5) {
    char buf[4] = {};
    std::size_t got = 0;
    while (got < 3) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(fd, buf + got, 3 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 3 && std::strncmp(buf, "ok\n", 3) == 0) answer = HandOverAnswer::kShown;
    if (got == 3 && std::strncmp(buf, "no\n", 3) == 0) answer = HandOverAnswer::kClosing;
  }
  ::close(fd);
  return answer;
}

}  // namespace

Result<InstanceOutcome> AcquireSingleInstance(const std::filesystem::path& folder,
                                              const std::string& id, SecondStartFunc onSecondStart,
                                              const InstanceOptions& options) {
  HERALD_TRY(MakeDirs(folder, 0700));
  const auto lockPath = folder / (id + ".lock");
  // Without a private place for the socket the lock still holds; there is
  // then no hand-over.
  const auto socketPath = socketPathFor(folder, id);
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return LastSystemError("open", lockPath);
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err != EWOULDBLOCK) {
      ::close(lockFd);
      return SystemError("lock", lockPath, err);
    }
    // Another launcher holds the lock; it may still be setting up its socket,
    // or be closing.
    auto first = detail::ContendForInstance(
        [lockFd] { return ::flock(lockFd, LOCK_EX | LOCK_NB) == 0; },
        [&socketPath](std::chrono::steady_clock::time_point giveUp) {
          return socketPath ? handOver(*socketPath, giveUp) : detail::HandOverAnswer::kNoAnswer;
        },
        options);
    if (!first || !*first) {
      ::close(lockFd);
      if (!first) return first.error();
      return InstanceOutcome{nullptr, true};
    }
  }
  // We are first. A socket file left by a crashed launcher is stale.
  int listenFd = -1;
  if (socketPath) {
    ::unlink(socketPath->c_str());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = addressOf(*socketPath);
    if (listenFd >= 0 && (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                          ::listen(listenFd, 8) != 0)) {
      // Without the socket we still run; a second start then gives up.
      ::close(listenFd);
      listenFd = -1;
    }
  }
  InstanceOutcome outcome;
  outcome.lock = std::make_unique<PosixInstanceLock>(
      lockFd, listenFd, socketPath ? *socketPath : std::filesystem::path(),
      std::move(onSecondStart));
  return outcome;
}

}  // namespace herald::platform
