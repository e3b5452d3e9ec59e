// Loopback TCP for the browser-mode bridge: a listener on 127.0.0.1, the
// connections it accepts and connections made to it. Every wait is bounded by a deadline, and
// another thread can end any wait at once (Close, Shutdown), so a server built on it never hangs on
// a silent or hostile peer and stops without delay.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace herald::loopback {

using Deadline = std::chrono::steady_clock::time_point;

// Reads and writes that reached their deadline fail with this error.
inline const Sentinel ErrSocketDeadline{"socket: deadline reached"};
// Reads and writes after Shutdown (or on a closed listener) fail with this error.
inline const Sentinel ErrSocketShutdown{"socket: shut down"};

// One connection, accepted or made. Move-only; the destructor closes it. Read
// and Write belong to one thread; Shutdown may be called from any thread.
class TcpConnection {
 public:
  TcpConnection() = default;
  // Connects to 127.0.0.1:port, waiting until `deadline` for the system to
  // complete the connection (the client side of tests and probes).
  static Result<TcpConnection> Connect(int port, Deadline deadline);
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Reads what has arrived, up to `size` bytes, waiting until `deadline` for
  // the first byte. 0 means the peer closed its side.
  Result<std::size_t> Read(char* buffer, std::size_t size, Deadline deadline);
  // Writes every byte before `deadline`.
  Status Write(std::string_view data, Deadline deadline);
  // Whether the peer has closed its side (or the connection failed), checked
  // without waiting and without consuming what the peer sent.
  bool PeerClosed();
  // Whether bytes have arrived that no Read has taken yet, checked without
  // waiting and without consuming them. Safe from any thread.
  bool HasInput();
  // Ends both directions; a Read or Write waiting in another thread returns.
  void Shutdown();

 private:
  friend class TcpListener;
  explicit TcpConnection(std::intptr_t handle);
  // What the peer has sent, looked at without waiting or consuming it.
  enum class Peek { kNothing, kInput, kClosed };
  Peek peek();
  std::intptr_t handle_ = -1;
  std::atomic<bool> shut_{false};
};

// A listening socket on 127.0.0.1. Accept belongs to one thread; Close may be
// called from any thread.
class TcpListener {
 public:
  TcpListener(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  TcpListener& operator=(TcpListener&&) = delete;
  ~TcpListener();

  // Listens on 127.0.0.1:port; port 0 picks a free port.
  static Result<TcpListener> Listen(int port);
  int Port() const { return port_; }

  // Waits for the next connection; fails with ErrSocketShutdown after Close.
  Result<TcpConnection> Accept();
  void Close();
  // Closes the socket itself, so the port is free at once (for the next
  // launcher on it). Only the accepting thread, once it accepts no more.
  void Release();

 private:
  TcpListener(std::intptr_t handle, int port) : handle_(handle), port_(port) {}
  std::intptr_t handle_ = -1;
  int port_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace herald::loopback
