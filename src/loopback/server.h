// The loopback HTTP server under the browser-mode shell and the operator's
// release server. It serves one handler and protects its process from
// clients that never authenticate: header size and time, body size (checked
// before any body byte is read), the number of open connections and the time
// each may stay idle are all bounded, and Stop ends every connection at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "loopback/http_message.h"
#include "loopback/tcp.h"

namespace herald::loopback {

struct LoopbackServerLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1 << 20;
  int maxConnections = 32;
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
};

// Answers one request. Runs on the connection's own thread. A HEAD request
// is answered as a GET and gets the head alone: the server sends neither
// the body nor the stream, and never a body with a 304.
using RequestHandler = std::function<Reply(const HttpRequest&)>;

// The JSON error answer the server and its handler share: {"error": text}.
HttpResponse ErrorResponse(int status, std::string_view text);

class LoopbackServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port). Errors read "cannot listen
  // on 127.0.0.1:<port>: <cause>".
  static Result<std::unique_ptr<LoopbackServer>> Listen(int port, LoopbackServerLimits limits,
                                                        RequestHandler handler);
  ~LoopbackServer();

  int Port() const { return listener_.Port(); }
  // Accepts and serves connections, one thread each, until Stop; returns
  // once every connection has ended.
  void Serve();
  // Ends serving: stops accepting and shuts every open connection. Safe from
  // any thread, also before Serve runs.
  void Stop();

 private:
  LoopbackServer(TcpListener listener, LoopbackServerLimits limits, RequestHandler handler)
      : listener_(std::move(listener)), limits_(limits), handler_(std::move(handler)) {}
  void serveConnection(TcpConnection& conn);
  // Sends the answer to `request`; returns whether the connection may carry
  // another request.
  bool sendReply(TcpConnection& conn, const HttpRequest& request, const Reply& reply);
  bool track(TcpConnection* conn);
  void untrack(TcpConnection* conn);

  TcpListener listener_;
  LoopbackServerLimits limits_;
  RequestHandler handler_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::list<TcpConnection*> open_;
  int active_ = 0;  // connection threads still running
  bool stopping_ = false;
};

}  // namespace herald::loopback
