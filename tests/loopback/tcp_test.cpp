#include "loopback/tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace herald::loopback {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected pair: the client end made with Connect, the server end accepted.
struct Pair {
  TcpListener listener;
  TcpConnection client;
  TcpConnection server;
};

Pair connectedPair() {
  auto listener = TcpListener::Listen(0);
  EXPECT_TRUE(listener) << listener.error().Text();
  auto client = TcpConnection::Connect(listener->Port(), Clock::now() + 5s);
  EXPECT_TRUE(client) << client.error().Text();
  auto server = listener->Accept();
  EXPECT_TRUE(server) << server.error().Text();
  return {std::move(*listener), std::move(*client), std::move(*server)};
}

// Every wait ends: at its deadline, at a Shutdown from another thread, or
// when the peer closes; bytes sent either way arrive.
TEST(Tcp, WaitsEndAtTheDeadlineOnShutdownAndWhenThePeerCloses) {
  Pair p = connectedPair();
  char buf[16];

  const auto before = Clock::now();
  auto late = p.server.Read(buf, sizeof buf, Clock::now() + 200ms);
  ASSERT_FALSE(late);
  EXPECT_TRUE(Is(late.error(), ErrSocketDeadline));
  EXPECT_GE(Clock::now() - before, 200ms);

  ASSERT_TRUE(p.client.Write("ping", Clock::now() + 1s));
  auto n = p.server.Read(buf, sizeof buf, Clock::now() + 1s);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "ping");
  EXPECT_FALSE(p.server.PeerClosed());

  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    p.server.Shutdown();
  });
  const auto waiting = Clock::now();
  auto stopped = p.server.Read(buf, sizeof buf, Clock::now() + 10s);
  stopper.join();
  EXPECT_LT(Clock::now() - waiting, 5s);
  EXPECT_TRUE(!stopped || *stopped == 0) << "the waiting read returns with nothing read";
  auto after = p.server.Read(buf, sizeof buf, Clock::now() + 10s);
  ASSERT_FALSE(after);
  EXPECT_TRUE(Is(after.error(), ErrSocketShutdown));

  // The client sees the server's end go.
  auto end = p.client.Read(buf, sizeof buf, Clock::now() + 5s);
  EXPECT_TRUE(end && *end == 0);
  EXPECT_TRUE(p.client.PeerClosed());
}

TEST(Tcp, ConnectFailsWhereNothingListens) {
  int port = 0;
  {
    auto listener = TcpListener::Listen(0);
    ASSERT_TRUE(listener);
    port = listener->Port();
  }
  EXPECT_FALSE(TcpConnection::Connect(port, Clock::now() + 5s));
}

}  // namespace
}  // namespace herald::loopback
