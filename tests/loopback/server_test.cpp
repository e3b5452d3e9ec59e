// The loopback server against clients that never authenticate: each attack
// runs as a bounded loop that ends by itself, and a real request must still
// be answered while (or right after) it runs.
#include "loopback/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback/raw_client.h"

namespace herald::loopback {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string get(int port) {
  return "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

// Clients that connect and never send a byte, each connected again as soon
// as the server closes it, until the crowd goes out of scope.
class SilentCrowd {
 public:
  SilentCrowd(int port, int size) : port_(port) {
    for (int i = 0; i < size; ++i) clients_.push_back(std::make_unique<RawClient>(port));
    thread_ = std::thread([this] {
      while (!stop_) {
        for (auto& c : clients_) {
          if (!c->Closed()) continue;
          c = std::make_unique<RawClient>(port_);
          ++reopened_;
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~SilentCrowd() {
    stop_ = true;
    thread_.join();
  }
  // How many times the server closed one of them.
  int Reopened() const { return reopened_; }

 private:
  int port_;
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  // Serves `handler`, or by default "ok <path> <body size>" for everything.
  void start(LoopbackServerLimits limits, RequestHandler handler = {}) {
    if (!handler) {
      handler = [this](const HttpRequest& req) {
        ++handled;
        Reply reply;
        reply.response.body = "ok " + req.path + " " + std::to_string(req.body.size());
        return reply;
      };
    }
    auto server = LoopbackServer::Listen(0, limits, std::move(handler));
    ASSERT_TRUE(server.has_value());
    server_ = std::move(*server);
    serving_ = std::thread([this] { server_->Serve(); });
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
  }
  int port() const { return server_->Port(); }
  bool realRequestAnswered() {
    RawClient c(port());
    return c.Send(get(port())) && c.ReadAll(3s).find("ok /x") != std::string::npos;
  }

  std::atomic<int> handled{0};
  // Lets the streams of a test's handler end; they end at Stop as well.
  std::atomic<bool> release{false};
  std::unique_ptr<LoopbackServer> server_;
  std::thread serving_;
};

TEST_F(LoopbackServerTest, HeaderFloodIsCutOffAtTheLimit) {
  start({});
  RawClient c(port());
  ASSERT_TRUE(c.Send("GET /x HTTP/1.1\r\nHost: h\r\n"));
  const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  std::size_t sent = 0;
  // The server stops reading (and answers) long before 64 MiB.
  while (sent < (64u << 20) && c.Send(line)) sent += line.size();
  EXPECT_LT(sent, 16u << 20);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(realRequestAnswered());
}

TEST_F(LoopbackServerTest, SlowClientsAreDroppedAtTheHeaderDeadline) {
  start({.maxConnections = 8, .headerTimeout = 500ms, .idleTimeout = 500ms});
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(slow.back()->Send("G"));
  }
  // Every place is taken by a slow client: a real request takes the place of
  // the oldest.
  EXPECT_TRUE(realRequestAnswered());
  EXPECT_TRUE(slow.front()->ClosedWithin(2s));
  // A byte now and then does not keep a connection: the head has a deadline.
  const auto start = Clock::now();
  for (int round = 0; round < 10; ++round) {
    for (auto& c : slow) c->Send("E");
    std::this_thread::sleep_for(100ms);
  }
  for (auto& c : slow) EXPECT_TRUE(c->ClosedWithin(2s));
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(realRequestAnswered());
}

// More silent clients than the server has places, reconnecting whenever
// closed, hold only the pending places: every real request is answered.
TEST_F(LoopbackServerTest, ASilentCrowdCannotKeepRequestsOut) {
  start({.idleTimeout = 60s});  // the default grace, as the launcher runs
  SilentCrowd crowd(port(), 40);
  int answered = 0;
  for (int i = 0; i < 30; ++i) {
    RawClient c(port());
    const std::string answer = c.Send(get(port())) ? c.ReadAll(3s) : "";
    if (answer.find("ok /x") != std::string::npos) {
      ++answered;
    } else {
      ADD_FAILURE() << "request " << i << " got: " << answer;
    }
  }
  EXPECT_EQ(answered, 30);
  EXPECT_GT(crowd.Reopened(), 0) << "the crowd was turned over to make room";
}

// Under the same crowd, connections the handler trusted and connections
// whose answer is still being written keep their places; an untrusted
// connection that waits for its next request does not.
TEST_F(LoopbackServerTest, TrustedAndAnsweringConnectionsKeepTheirPlaces) {
  start({.idleTimeout = 60s}, [this](const HttpRequest& req) {
    Reply reply;
    reply.trusted = req.path == "/trusted";
    if (req.path == "/events") {
      // An event stream: one event now, the next once the crowd has gone.
      reply.stream = [this](StreamWriter& out) {
        (void)out.Write("first;");
        while (!release && !out.ClientGone()) std::this_thread::sleep_for(10ms);
        (void)out.Write("second;");
      };
    } else {
      reply.response.body = "ok " + req.path + ";";
    }
    return reply;
  });
  auto request = [](const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: h\r\n\r\n";
  };
  struct Case {
    const char* path;
    bool keeps;
  } cases[] = {{"/trusted", true}, {"/events", true}, {"/plain", false}};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case& k : cases) {
    clients.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(clients.back()->Send(request(k.path))) << k.path;
  }
  std::this_thread::sleep_for(200ms);  // answered, or streaming
  {
    SilentCrowd crowd(port(), 40);
    std::this_thread::sleep_for(1s);
  }
  release = true;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    auto& c = *clients[i];
    if (!k.keeps) {
      EXPECT_TRUE(c.ClosedWithin(2s)) << k.path;
      continue;
    }
    // Still open: a kept-alive connection carries another request, and the
    // stream goes on.
    c.Send(std::string("GET /again HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    const std::string got = c.ReadAll(3s);
    const std::string want = std::string(k.path) == "/events" ? "first;second;" : "ok /again;";
    EXPECT_NE(got.find(want), std::string::npos) << k.path << ": " << got;
  }
}

// A newcomer is refused only when no place is pending.
TEST_F(LoopbackServerTest, ANewcomerIsRefusedOnlyWhenEveryPlaceIsTaken) {
  start({.maxConnections = 2}, [this](const HttpRequest&) {
    Reply reply;
    reply.stream = [this](StreamWriter& out) {
      while (!release && !out.ClientGone()) std::this_thread::sleep_for(10ms);
    };
    return reply;
  });
  RawClient first(port());
  RawClient second(port());
  ASSERT_TRUE(first.Send(get(port())) && second.Send(get(port())));
  std::this_thread::sleep_for(200ms);
  RawClient third(port());
  EXPECT_NE(third.ReadAll(2s).find("503"), std::string::npos);
  EXPECT_FALSE(first.Closed());
  EXPECT_FALSE(second.Closed());
}

TEST_F(LoopbackServerTest, BodiesAreLimitedBeforeTheyAreRead) {
  start({.maxBodyBytes = 1024});
  struct Case {
    std::string head;
    std::string want;
  } cases[] = {
      {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1025\r\n\r\n", "413"},
      {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n", "400"},
      {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "400"},
      {"POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", "411"},
      // An empty first field does not hide a later "chunked".
      {"POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\nTransfer-Encoding: chunked\r\n"
       "Content-Length: 0\r\n\r\n",
       "411"},
      {"GET /x HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", "400"},
      {"BAD\r\n\r\n", "400"},
  };
  for (const auto& k : cases) {
    RawClient c(port());
    ASSERT_TRUE(c.Send(k.head));
    const std::string answer = c.ReadAll(3s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + k.want)) << k.head << " -> " << answer;
  }
  EXPECT_EQ(handled, 0);
  RawClient ok(port());
  ok.Send("POST /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 1024\r\n\r\n" +
          std::string(1024, 'b'));
  EXPECT_NE(ok.ReadAll(3s).find("ok /x 1024"), std::string::npos);
}

TEST_F(LoopbackServerTest, StopEndsIdleKeptAliveConnectionsAtOnce) {
  start({.idleTimeout = 60s});
  RawClient c(port());
  ASSERT_TRUE(c.Send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(200ms);  // answered; the connection now idles
  const auto before = Clock::now();
  server_->Stop();
  serving_.join();
  EXPECT_LT(Clock::now() - before, 1s);
}

TEST_F(LoopbackServerTest, BodiesOfKnownLengthKeepTheConnectionAndHeadGetsNone) {
  start({}, [](const HttpRequest& req) {
    Reply reply;
    if (req.path == "/stream" || req.path == "/short") {
      // Announces five bytes; the short stream writes only three.
      reply.streamLength = 5;
      reply.stream = [full = req.path == "/stream"](StreamWriter& out) {
        (void)out.Write("hel");
        if (!full) return;
        (void)out.Write("lo");
        EXPECT_FALSE(out.Write("!")) << "no byte past the announced length";
      };
    } else if (req.path == "/same") {
      reply.response.status = 304;
    } else {
      reply.response.body = "ok " + req.path;
    }
    return reply;
  });
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n";
  // Every answer leaves the connection ready for the next request.
  RawClient c(port());
  ASSERT_TRUE(
      c.Send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n"
             "HEAD /stream HTTP/1.1\r\nHost: h\r\n\r\n"
             "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"
             "GET /same HTTP/1.1\r\nHost: h\r\n\r\n"
             "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(c.ReadAll(3s),
            head + "hello" + head +
                "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n"
                "HTTP/1.1 304 Not Modified\r\nConnection: keep-alive\r\n\r\n"
                "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nok /x");
  // A stream that ends short closes the connection: the client sees the cut.
  RawClient cut(port());
  ASSERT_TRUE(cut.Send("GET /short HTTP/1.1\r\nHost: h\r\n\r\nGET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(cut.ReadAll(3s), head + "hel");
}

}  // namespace
}  // namespace herald::loopback
