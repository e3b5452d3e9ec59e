#include "loopback/connection_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace herald::loopback {
namespace {

using namespace std::chrono_literals;
using Outcome = ConnectionTable::Admission::Outcome;

// Three places, two of them for pending connections, 100 ms of grace: one
// step after another, each newcomer's outcome as text.
TEST(ConnectionTable, PendingConnectionsMakeRoomOldestFirstAfterTheirGrace) {
  ConnectionTable table(3, 2, 100ms);
  std::map<char, TcpConnection> conns;  // identities only, never connected
  std::map<TcpConnection*, char> names;
  for (char c : std::string("abcdefg")) names[&conns[c]] = c;
  bool inputWaiting = false;  // for every connection, as the server peeks it
  const auto t0 = ConnectionTable::Clock::now();

  auto admit = [&](char name, int atMs) -> std::string {
    const auto taken = table.Admit(&conns[name], t0 + std::chrono::milliseconds(atMs),
                                   [&](TcpConnection*) { return !inputWaiting; });
    switch (taken.outcome) {
      case Outcome::kAdmitted:
        return taken.displaced ? std::string("in, out: ") + names[taken.displaced] : "in";
      case Outcome::kWait:
        return "wait " + std::to_string((taken.retryAt - t0) / 1ms);
      case Outcome::kRefused:
        return "refused";
    }
    return "?";
  };
  auto phase = [&](char name, ConnectionPhase p) { table.SetPhase(&conns[name], p); };

  EXPECT_EQ(admit('a', 0), "in");
  EXPECT_EQ(admit('b', 10), "in");
  // Two pending: the oldest makes room, but not before its grace has passed.
  EXPECT_EQ(admit('c', 50), "wait 100");
  EXPECT_EQ(admit('c', 100), "in, out: a");
  // A trusted connection counts against the places, not the pending ones.
  phase('b', ConnectionPhase::kTrusted);
  EXPECT_EQ(admit('d', 300), "in");
  // All places taken: the oldest pending (c) goes, never the trusted b.
  EXPECT_EQ(admit('e', 400), "in, out: c");
  // Nothing pending: refused.
  phase('d', ConnectionPhase::kAnswering);
  phase('e', ConnectionPhase::kAnswering);
  EXPECT_EQ(admit('f', 500), "refused");
  // Pending again after an untrusted answer, but with its next request
  // waiting to be read: not displaced, the newcomer looks again shortly.
  phase('d', ConnectionPhase::kPending);
  inputWaiting = true;
  EXPECT_EQ(admit('f', 600), "wait 610");
  inputWaiting = false;
  EXPECT_EQ(admit('f', 610), "in, out: d");
  // A connection that has ended leaves its place; a late report of it is ignored.
  table.Remove(&conns['e']);
  phase('e', ConnectionPhase::kPending);
  EXPECT_EQ(admit('g', 700), "in");
  EXPECT_EQ(table.All().size(), 3u);
}

}  // namespace
}  // namespace herald::loopback
