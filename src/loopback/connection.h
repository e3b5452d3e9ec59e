// One connection of the loopback server: its requests read within the
// server's limits, answered by the handler, and what it reports to the server
// about where it stands. The server runs it on a thread of its own; the same
// loop serves any connected TcpConnection (the fuzz target drives it so).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "loopback/http_message.h"
#include "loopback/tcp.h"

namespace herald::loopback {

struct LoopbackServerLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1 << 20;
  // Open connections, all kinds together. A newcomer over it takes the place
  // of the longest-open pending connection; with none, it is refused (503).
  int maxConnections = 32;
  // Of those, how many may be pending: untrusted and waiting for (or sending)
  // a request (see ConnectionPhase). A newcomer over it takes the place of
  // the longest-open pending connection, so clients that connect and stay
  // silent hold at most this many places and the rest stays free for the page.
  int maxPendingConnections = 8;
  // A new connection keeps its place at least this long, so that its client
  // has time to send its request however fast others connect; a newcomer
  // that needs the place is taken in once it has passed.
  std::chrono::milliseconds pendingGrace{100};
  // A request head must be complete this long after its first byte.
  std::chrono::milliseconds headerTimeout{5000};
  // A kept-alive connection with no new request is closed after this long.
  std::chrono::milliseconds idleTimeout{5000};
  std::chrono::milliseconds bodyTimeout{10000};
  std::chrono::milliseconds writeTimeout{10000};
};

// Writes the body of a streamed answer; each write is bounded by the
// server's write time-out. A body of announced length takes no byte past it.
class StreamWriter {
 public:
  StreamWriter(TcpConnection& conn, std::chrono::milliseconds timeout,
               std::optional<std::uint64_t> length)
      : conn_(conn), timeout_(timeout), length_(length) {}
  Status Write(std::string_view data);
  // Whether the client has gone (closed its side of the connection).
  bool ClientGone() { return conn_.PeerClosed(); }
  // The bytes written so far.
  std::uint64_t Written() const { return written_; }

 private:
  TcpConnection& conn_;
  std::chrono::milliseconds timeout_;
  std::optional<std::uint64_t> length_;
  std::uint64_t written_ = 0;
};

struct Reply {
  HttpResponse response;
  // When set, the stream function writes the body in place of
  // response.body, until it returns.
  std::function<void(StreamWriter&)> stream;
  // The streamed body's length, when known: the head announces it, and the
  // connection may carry another request once the stream has written
  // exactly that many bytes (fewer close it, so the client sees the body
  // cut short). Unknown: the head goes out without a length and the
  // connection closes after the stream.
  std::optional<std::uint64_t> streamLength;
  // The handler admitted the request by its own rules (the browser shell:
  // it carried the token): the connection is trusted from now on and never
  // closed to make room for a newcomer. The server cannot tell an
  // authenticated client from any other, so only the handler can say so.
  bool trusted = false;
};

// Answers one request. Runs on the connection's own thread. A HEAD request
// is answered as a GET and gets the head alone: the server sends neither
// the body nor the stream, and never a body with a 304.
using RequestHandler = std::function<Reply(const HttpRequest&)>;

// The JSON error answer the server and its handler share: {"error": text}.
HttpResponse ErrorResponse(int status, std::string_view text);

// Where a connection stands, as the server's admission sees it.
enum class ConnectionPhase {
  // Waiting for a request or reading one, and not trusted: a new connection,
  // or one whose answered requests never made it trusted. The server may
  // close it to make room.
  kPending,
  // A complete request is with the handler or its answer is being sent
  // (an event stream stays here for as long as it runs).
  kAnswering,
  // Waiting for its next request after an answer with Reply::trusted.
  kTrusted,
};

// Told each time the connection changes phase; it starts as kPending.
using PhaseListener = std::function<void(ConnectionPhase)>;

// Serves requests on `conn` until the client closes it, a limit or time-out
// ends it, an answer cannot carry another request, or the connection is shut
// down. Refusals (400, 408, 411, 413, 431) end the connection.
void ServeConnection(TcpConnection& conn, const LoopbackServerLimits& limits,
                     const RequestHandler& handler, const PhaseListener& onPhase = {});

}  // namespace herald::loopback
