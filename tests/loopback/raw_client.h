// A raw loopback client, so a test can misbehave in ways no HTTP library will:
// send half a head, stay silent, or never read its answers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "loopback/tcp.h"

namespace herald::loopback {

class RawClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RawClient(int port) {
    auto made = TcpConnection::Connect(port, Clock::now() + std::chrono::seconds(5));
    connected_ = made.has_value();
    if (connected_) conn_ = std::move(*made);
  }
  bool Connected() const { return connected_; }
  // Writes all of `data`; false once the server has closed or stopped reading.
  bool Send(std::string_view data) {
    return connected_ && conn_.Write(data, Clock::now() + std::chrono::seconds(5)).has_value();
  }
  // Everything until the server closes or `wait` passes.
  std::string ReadAll(std::chrono::milliseconds wait) {
    std::string out;
    readUntilClosed(wait, &out);
    return out;
  }
  // Whether the server closes the connection within `wait` (what it sends
  // before is dropped).
  bool ClosedWithin(std::chrono::milliseconds wait) { return readUntilClosed(wait, nullptr); }
  // Whether the server has closed the connection, checked without waiting.
  bool Closed() { return !connected_ || conn_.PeerClosed(); }

 private:
  bool readUntilClosed(std::chrono::milliseconds wait, std::string* out) {
    if (!connected_) return true;
    const auto deadline = Clock::now() + wait;
    char buf[4096];
    while (true) {
      auto n = conn_.Read(buf, sizeof buf, deadline);
      if (!n) return !Is(n.error(), ErrSocketDeadline);
      if (*n == 0) return true;
      if (out != nullptr) out->append(buf, *n);
    }
  }

  TcpConnection conn_;
  bool connected_ = false;
};

}  // namespace herald::loopback
