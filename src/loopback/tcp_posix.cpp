/*
 * Implements TcpConnection and TcpListener on POSIX sockets. Every socket is created or accepted
 * non-blocking. Each step that could block (connect, read, write, accept) first waits in
 * detail::WaitReady, which polls in short slices until the socket is ready, the shut_ or closed_
 * flag is set, or the deadline passes. Only then is the system call made, and a would-block result
 * loops back to waiting. Shutdown and Close set the flag, so a waiting thread returns within one
 * slice.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "loopback/tcp.h"
#include "loopback/tcp_wait.h"
#include "platform/syserror.h"

namespace herald::loopback {
namespace {

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// A signal interrupting poll counts as "not ready yet", so WaitReady polls again instead of
// failing.
int pollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  const int rc = ::poll(&p, 1, timeoutMs);
  if (rc < 0 && errno == EINTR) return 0;
  return rc;
}

Error socketError(std::string_view op, int code) {
  return platform::SystemError(op, "socket", code);
}

// The loopback address and the port are converted to network byte order; no other address is ever
// used.
sockaddr_in loopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

TcpConnection::TcpConnection(std::intptr_t handle) : handle_(handle) {}

Result<TcpConnection> TcpConnection::Connect(int port, Deadline deadline) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return socketError("connect", errno);
  TcpConnection conn(fd);
  const sockaddr_in addr = loopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return conn;
  // A non-blocking connect normally returns EINPROGRESS. Writability then marks the end of the
  // attempt, and SO_ERROR tells whether it succeeded.
  if (errno != EINPROGRESS) return socketError("connect", errno);
  HERALD_TRY(
      detail::WaitReady(conn.shut_, deadline, [fd](int ms) { return pollOne(fd, POLLOUT, ms); }));
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return socketError("connect", err);
  return conn;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(other.handle_), shut_(other.shut_.load()) {
  other.handle_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fdOf(handle_));
    handle_ = other.handle_;
    shut_ = other.shut_.load();
    other.handle_ = -1;
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (handle_ >= 0) ::close(fdOf(handle_));
}

Result<std::size_t> TcpConnection::Read(char* buffer, std::size_t size, Deadline deadline) {
  const int fd = fdOf(handle_);
  while (true) {
    HERALD_TRY(
        detail::WaitReady(shut_, deadline, [fd](int ms) { return pollOne(fd, POLLIN, ms); }));
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return socketError("read", errno);
    }
  }
}

Status TcpConnection::Write(std::string_view data, Deadline deadline) {
  const int fd = fdOf(handle_);
  while (!data.empty()) {
    HERALD_TRY(
        detail::WaitReady(shut_, deadline, [fd](int ms) { return pollOne(fd, POLLOUT, ms); }));
    // MSG_NOSIGNAL makes a write to a departed peer fail with EPIPE instead of raising SIGPIPE in
    // the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return socketError("write", errno);
    }
  }
  return Ok();
}

TcpConnection::Peek TcpConnection::peek() {
  const int fd = fdOf(handle_);
  // After a move (-1) or a Shutdown nothing more can be read, so both count as closed.
  if (fd < 0 || shut_) return Peek::kClosed;
  if (pollOne(fd, POLLIN, 0) <= 0) return Peek::kNothing;
  char c;
  // Peeking one byte leaves it for the next Read; 0 bytes means the peer sent its FIN.
  const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Peek::kInput;
  if (n == 0) return Peek::kClosed;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Peek::kNothing : Peek::kClosed;
}

bool TcpConnection::PeerClosed() { return peek() == Peek::kClosed; }

bool TcpConnection::HasInput() { return peek() == Peek::kInput; }

void TcpConnection::Shutdown() {
  shut_ = true;
  if (handle_ >= 0) ::shutdown(fdOf(handle_), SHUT_RDWR);
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : handle_(other.handle_), port_(other.port_), closed_(other.closed_.load()) {
  other.handle_ = -1;
}

TcpListener::~TcpListener() {
  if (handle_ >= 0) ::close(fdOf(handle_));
}

Result<TcpListener> TcpListener::Listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return socketError("listen", errno);
  TcpListener listener(fd, 0);
  sockaddr_in addr = loopbackAddress(port);
  // A launcher that comes back on its port (after an update) finds the port
  // held by the closed connections of the one before it. On Linux this still
  // refuses a port another socket listens on.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    return socketError("listen", errno);
  }
  socklen_t len = sizeof addr;
  // getsockname reports the port the system chose when 0 was passed.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return socketError("listen", errno);
  }
  listener.port_ = ntohs(addr.sin_port);
  return listener;
}

Result<TcpConnection> TcpListener::Accept() {
  const int fd = fdOf(handle_);
  while (true) {
    HERALD_TRY(detail::WaitReady(closed_, Deadline::max(),
                                 [fd](int ms) { return pollOne(fd, POLLIN, ms); }));
    // accept4 makes the new socket close-on-exec and non-blocking in one call, as Read and Write
    // expect.
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) return TcpConnection(client);
    // A connection that went away before it was taken, or a full table: the
    // listener itself is fine, so keep waiting.
    if (errno == EMFILE || errno == ENFILE) ::usleep(50000);
  }
}

// Only the flag is set; the socket stays open. Accept, which may still be polling it, sees the
// flag within one slice and returns ErrSocketShutdown.
void TcpListener::Close() { closed_ = true; }

// Setting -1 afterwards keeps the destructor from closing the descriptor a second time.
void TcpListener::Release() {
  if (handle_ >= 0) ::close(fdOf(handle_));
  handle_ = -1;
}

}  // namespace herald::loopback
