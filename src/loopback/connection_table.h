// The open connections of a loopback server in the order they came, each
// with its phase: decides whether a newcomer gets a place, whose place it
// takes, or how long it waits for one. Not synchronised: the server holds
// its lock around every call.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <vector>

#include "loopback/connection.h"
#include "loopback/tcp.h"

namespace herald::loopback {

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionTable(int maxConnections, int maxPendingConnections,
                  std::chrono::milliseconds pendingGrace)
      : maxConnections_(maxConnections), maxPending_(maxPendingConnections), grace_(pendingGrace) {}

  struct Admission {
    enum class Outcome { kAdmitted, kWait, kRefused };
    Outcome outcome = Outcome::kRefused;
    // kAdmitted: the pending connection taken out of the table to make room
    // (the caller shuts it down), or nullptr.
    TcpConnection* displaced = nullptr;
    // kWait: when the oldest pending connection's grace ends; ask again then.
    Clock::time_point retryAt;
  };
  // Whether a pending connection may make room now. The server says no for
  // one whose request has arrived but is not read yet: its thread is about
  // to answer it.
  using MayDisplace = std::function<bool(TcpConnection*)>;

  // Takes `conn` in as pending. When that would put more than
  // maxPendingConnections pending, or more than maxConnections in all, the
  // oldest pending connection that `mayDisplace` allows makes room, once it
  // has been open for the grace (kWait until then). Without such a
  // connection, `conn` is admitted while places are free; when every place
  // is taken it waits while some are pending (their requests are being
  // read) and is refused when none is.
  Admission Admit(TcpConnection* conn, Clock::time_point now, const MayDisplace& mayDisplace);
  // Records the phase a connection reports; one no longer in the table (made
  // room, or removed) is ignored.
  void SetPhase(TcpConnection* conn, ConnectionPhase phase);
  void Remove(TcpConnection* conn);
  std::vector<TcpConnection*> All() const;

 private:
  struct Entry {
    TcpConnection* conn;
    ConnectionPhase phase;
    Clock::time_point arrived;
  };
  int maxConnections_;
  int maxPending_;
  std::chrono::milliseconds grace_;
  std::list<Entry> entries_;  // in the order they came
};

}  // namespace herald::loopback
