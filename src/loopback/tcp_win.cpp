/*
 * Implements TcpConnection and TcpListener on Winsock, with the same waiting scheme as the POSIX
 * build. Sockets are switched to non-blocking, each operation first waits in detail::WaitReady
 * polling WSAPoll in short slices, and a would-block result loops back to waiting. Connect and
 * Listen start Winsock before making their first socket. SOCKET values are kept in std::intptr_t,
 * with -1 meaning none.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

#include "loopback/tcp.h"
#include "loopback/tcp_wait.h"
#include "platform/syserror.h"

namespace herald::loopback {
namespace {

SOCKET sockOf(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
// Marks a moved-from or released object, whose destructor then closes nothing.
constexpr std::intptr_t kNoSocket = -1;

// Winsock is started once per process and left running until exit.
bool winsockReady() {
  // A function-local static runs WSAStartup once, even with concurrent first callers. The result
  // is remembered, so a failed start is not retried.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

int pollOne(SOCKET s, short events, int timeoutMs) {
  WSAPOLLFD p{s, events, 0};
  return ::WSAPoll(&p, 1, timeoutMs);
}

Error socketError(std::string_view op) {
  return platform::SystemError(op, "socket", ::WSAGetLastError());
}

// This reads Winsock's per-thread last error, so it must run right after the failing call.
bool wouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// Winsock sockets start in blocking mode; FIONBIO with a nonzero value switches them to
// non-blocking.
bool makeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

}  // namespace

TcpConnection::TcpConnection(std::intptr_t handle) : handle_(handle) {}

Result<TcpConnection> TcpConnection::Connect(int port, Deadline deadline) {
  if (!winsockReady()) return Error("connect: Winsock is not available");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return socketError("connect");
  TcpConnection conn(static_cast<std::intptr_t>(s));
  if (!makeNonBlocking(s)) return socketError("connect");
  const sockaddr_in addr = loopbackAddress(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return conn;
  if (!wouldBlock()) return socketError("connect");
  HERALD_TRY(
      detail::WaitReady(conn.shut_, deadline, [s](int ms) { return pollOne(s, POLLWRNORM, ms); }));
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return socketError("connect");
  }
  // SO_ERROR holds the outcome of the connection attempt as a Winsock error number.
  if (err != 0) return platform::SystemError("connect", "socket", err);
  return conn;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(other.handle_), shut_(other.shut_.load()) {
  other.handle_ = kNoSocket;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoSocket) ::closesocket(sockOf(handle_));
    handle_ = other.handle_;
    shut_ = other.shut_.load();
    other.handle_ = kNoSocket;
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (handle_ != kNoSocket) ::closesocket(sockOf(handle_));
}

Result<std::size_t> TcpConnection::Read(char* buffer, std::size_t size, Deadline deadline) {
  const SOCKET s = sockOf(handle_);
  // recv takes an int length, so at most 1 << 30 bytes are read at a time and the caller sees a
  // short read.
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  while (true) {
    HERALD_TRY(
        detail::WaitReady(shut_, deadline, [s](int ms) { return pollOne(s, POLLRDNORM, ms); }));
    const int n = ::recv(s, buffer, chunk, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (!wouldBlock()) return socketError("read");
  }
}

Status TcpConnection::Write(std::string_view data, Deadline deadline) {
  const SOCKET s = sockOf(handle_);
  while (!data.empty()) {
    HERALD_TRY(
        detail::WaitReady(shut_, deadline, [s](int ms) { return pollOne(s, POLLWRNORM, ms); }));
    const int n =
        ::send(s, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)), 0);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (!wouldBlock()) {
      return socketError("write");
    }
  }
  return Ok();
}

TcpConnection::Peek TcpConnection::peek() {
  const SOCKET s = sockOf(handle_);
  if (handle_ == kNoSocket || shut_) return Peek::kClosed;
  if (pollOne(s, POLLRDNORM, 0) <= 0) return Peek::kNothing;
  char c;
  // The socket is non-blocking, so the peek returns at once. The byte stays for the next Read, and
  // 0 means the peer's FIN.
  const int n = ::recv(s, &c, 1, MSG_PEEK);
  if (n > 0) return Peek::kInput;
  if (n == 0) return Peek::kClosed;
  return wouldBlock() ? Peek::kNothing : Peek::kClosed;
}

bool TcpConnection::PeerClosed() { return peek() == Peek::kClosed; }

bool TcpConnection::HasInput() { return peek() == Peek::kInput; }

void TcpConnection::Shutdown() {
  shut_ = true;
  if (handle_ != kNoSocket) ::shutdown(sockOf(handle_), SD_BOTH);
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : handle_(other.handle_), port_(other.port_), closed_(other.closed_.load()) {
  other.handle_ = kNoSocket;
}

TcpListener::~TcpListener() {
  if (handle_ != kNoSocket) ::closesocket(sockOf(handle_));
}

Result<TcpListener> TcpListener::Listen(int port) {
  if (!winsockReady()) return Error("listen: Winsock is not available");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return socketError("listen");
  TcpListener listener(static_cast<std::intptr_t>(s), 0);
  // Another program must not be able to take over the port while we hold it.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in addr = loopbackAddress(port);
  if (!makeNonBlocking(s) || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s, 64) != 0) {
    return socketError("listen");
  }
  int len = sizeof addr;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return socketError("listen");
  listener.port_ = ntohs(addr.sin_port);
  return listener;
}

Result<TcpConnection> TcpListener::Accept() {
  const SOCKET s = sockOf(handle_);
  while (true) {
    HERALD_TRY(detail::WaitReady(closed_, Deadline::max(),
                                 [s](int ms) { return pollOne(s, POLLRDNORM, ms); }));
    const SOCKET client = ::accept(s, nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      // If the accepted socket cannot be made non-blocking, it is closed and dropped, and the
      // listener waits for the next one.
      if (makeNonBlocking(client)) return TcpConnection(static_cast<std::intptr_t>(client));
      ::closesocket(client);
      continue;
    }
    // WSAEMFILE and WSAENOBUFS mean no socket or buffer is free. A 50 ms pause keeps the loop from
    // spinning; other errors retry at once.
    if (::WSAGetLastError() == WSAEMFILE || ::WSAGetLastError() == WSAENOBUFS) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// Only the flag is set; a running Accept returns ErrSocketShutdown within one wait slice.
void TcpListener::Close() { closed_ = true; }

void TcpListener::Release() {
  if (handle_ != kNoSocket) ::closesocket(sockOf(handle_));
  handle_ = kNoSocket;
}

}  // namespace herald::loopback
