// The loopback server's connection loop over a real loopback connection: the
// fuzz bytes are everything a client sends before closing its side. Whatever
// they hold, the loop ends (the client's close, a refusal or a time-out);
// every request it hands the handler is well formed and carries exactly the
// body its Content-Length announces; and it reports its phases in order:
// answering, then pending or trusted, and never pending again once trusted.
//
// The handler's answer depends on the path, so that every way of answering
// is reached: /stream?n=N&k=K announces N bytes and writes K, /open streams
// without a length, /same answers 304, /trust trusts the connection.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "loopback/connection.h"
#include "loopback/tcp.h"

namespace {

using namespace herald;
using namespace herald::loopback;
using Clock = std::chrono::steady_clock;

void require(bool holds) {
  if (!holds) std::abort();
}

TcpListener& listener() {
  static auto listening = TcpListener::Listen(0);
  require(listening.has_value());
  return *listening;
}

// A small count from a query parameter: 0 to 64.
std::uint64_t smallNumber(const HttpRequest& req, std::string_view name) {
  std::uint64_t n = 0;
  for (char c : req.QueryParam(name)) {
    if (c < '0' || c > '9') break;
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 64);
  }
  return n;
}

Reply answer(const HttpRequest& req) {
  const auto length = ContentLength(req);
  require(length.has_value() && req.body.size() == *length);
  require(!req.HasHeader("Transfer-Encoding"));
  for (const auto& [name, value] : req.headers) {
    require(!name.empty() && name.find_first_of(":\r\n \t") == std::string::npos);
    require(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }

  Reply reply;
  if (req.path == "/stream") {
    const std::uint64_t announced = smallNumber(req, "n");
    const std::uint64_t written = smallNumber(req, "k");
    reply.streamLength = announced;
    reply.stream = [announced, written](StreamWriter& out) {
      for (std::uint64_t i = 0; i < written; ++i) {
        const bool fits = out.Written() < announced;
        const bool sent = static_cast<bool>(out.Write("x"));
        require(fits || !sent);  // never a byte past the announced length
      }
      require(out.Written() <= announced);
    };
  } else if (req.path == "/open") {
    reply.stream = [](StreamWriter& out) { (void)out.Write("data: x\n\n"); };
  } else if (req.path == "/same") {
    reply.response.status = 304;
  } else {
    reply.trusted = req.path == "/trust";
    reply.response.body = "ok";
  }
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept below what the socket buffers hold, so the client writes it all
  // before the server reads.
  const std::string_view input(reinterpret_cast<const char*>(data),
                               std::min<std::size_t>(size, 32768));
  auto client = TcpConnection::Connect(listener().Port(), Clock::now() + std::chrono::seconds(5));
  require(client.has_value());
  auto server = listener().Accept();
  require(server.has_value());
  require(static_cast<bool>(client->Write(input, Clock::now() + std::chrono::seconds(5))));
  client->Shutdown();  // the server reads the bytes, then the end

  const LoopbackServerLimits limits{
      .maxHeaderBytes = 4096,
      .maxBodyBytes = 8192,
      .headerTimeout = std::chrono::milliseconds(20),
      .idleTimeout = std::chrono::milliseconds(20),
      .bodyTimeout = std::chrono::milliseconds(20),
      .writeTimeout = std::chrono::milliseconds(100),
  };
  ConnectionPhase last = ConnectionPhase::kPending;
  bool trusted = false;
  ServeConnection(*server, limits, answer, [&](ConnectionPhase phase) {
    if (phase == ConnectionPhase::kAnswering) {
      require(last != ConnectionPhase::kAnswering);
    } else {
      require(last == ConnectionPhase::kAnswering);
      require(phase == ConnectionPhase::kTrusted || !trusted);
      trusted = phase == ConnectionPhase::kTrusted;
    }
    last = phase;
  });
  return 0;
}
