/*
 * Decides admissions by scanning the connection list in arrival order: the first pending entry
 * that the caller lets be displaced is the oldest candidate. SetPhase and Remove keep each entry's
 * phase and the table's membership current, so later admissions count the pending entries
 * correctly.
 */
#include "loopback/connection_table.h"

#include <algorithm>
#include <iterator>

namespace herald::loopback {
namespace {

// How soon a newcomer asks again when the table is full and its pending connections may not be
// displaced yet.
constexpr std::chrono::milliseconds kRecheck{10};

}  // namespace

ConnectionTable::Admission ConnectionTable::Admit(TcpConnection* conn, Clock::time_point now,
                                                  const MayDisplace& mayDisplace) {
  using Outcome = Admission::Outcome;
  Admission admission;
  const auto isPending = [](const Entry& e) { return e.phase == ConnectionPhase::kPending; };
  const bool full = std::ssize(entries_) >= maxConnections_;
  // Example: with maxPending at 8 and eight pending entries, a ninth newcomer looks for a
  // connection to displace even when the table still has room.
  if (full || std::ranges::count_if(entries_, isPending) >= maxPending_) {
    const auto oldest = std::ranges::find_if(
        entries_, [&](const Entry& e) { return isPending(e) && mayDisplace(e.conn); });
    if (oldest != entries_.end()) {
      // Entries are in arrival order and share one grace, so the first candidate is also the one
      // whose grace ends soonest.
      if (now < oldest->arrived + grace_) {
        admission.outcome = Outcome::kWait;
        admission.retryAt = oldest->arrived + grace_;
        return admission;
      }
      admission.displaced = oldest->conn;
      entries_.erase(oldest);
    } else if (full) {
      // Every place is answering or trusted: refused. A pending connection
      // whose request has arrived soon answers it or, with half a head, waits
      // for the rest and may make room: look again shortly.
      if (std::ranges::none_of(entries_, isPending)) return admission;
      admission.outcome = Outcome::kWait;
      admission.retryAt = now + kRecheck;
      return admission;
    }
  }
  // This line is also reached when the pending limit is hit but no pending entry may be displaced
  // and places remain, so the pending count can go above maxPending.
  entries_.push_back({conn, ConnectionPhase::kPending, now});
  admission.outcome = Outcome::kAdmitted;
  return admission;
}

void ConnectionTable::SetPhase(TcpConnection* conn, ConnectionPhase phase) {
  // Finds the entry by its pointer; a pointer that is not in the table changes nothing.
  const auto it = std::ranges::find(entries_, conn, &Entry::conn);
  if (it != entries_.end()) it->phase = phase;
}

void ConnectionTable::Remove(TcpConnection* conn) {
  // Removes every entry with this pointer; a pointer that is not in the table is simply ignored.
  std::erase_if(entries_, [conn](const Entry& e) { return e.conn == conn; });
}

std::vector<TcpConnection*> ConnectionTable::All() const {
  std::vector<TcpConnection*> all;
  for (const Entry& e : entries_) all.push_back(e.conn);
  return all;
}

}  // namespace herald::loopback
