// The loopback HTTP server under the browser-mode shell. It serves one
// handler and protects the launcher from clients that never authenticate:
// header size and time, body size (checked before any body byte is read),
// the number of open connections and the time each may stay idle are all
// bounded, and Stop ends every connection at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "platform/tcp.h"
#include "shell/http/http_message.h"

namespace herald::shell {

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
// server's write time-out.
class StreamWriter {
 public:
  StreamWriter(platform::TcpConnection& conn, std::chrono::milliseconds timeout)
      : conn_(conn), timeout_(timeout) {}
  Status Write(std::string_view data);
  // Whether the client has gone (closed its side of the connection).
  bool ClientGone() { return conn_.PeerClosed(); }

 private:
  platform::TcpConnection& conn_;
  std::chrono::milliseconds timeout_;
};

struct Reply {
  HttpResponse response;
  // When set, the head goes out without a length, the stream function writes
  // the body until it returns, and the connection closes.
  std::function<void(StreamWriter&)> stream;
};

// Answers one request. Runs on the connection's own thread.
using RequestHandler = std::function<Reply(const HttpRequest&)>;

// The JSON error answer the server and its handler share: {"error": text}.
HttpResponse ErrorResponse(int status, std::string_view text);

class LoopbackServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port).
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
  LoopbackServer(platform::TcpListener listener, LoopbackServerLimits limits,
                 RequestHandler handler)
      : listener_(std::move(listener)), limits_(limits), handler_(std::move(handler)) {}
  void serveConnection(platform::TcpConnection& conn);
  bool track(platform::TcpConnection* conn);
  void untrack(platform::TcpConnection* conn);

  platform::TcpListener listener_;
  LoopbackServerLimits limits_;
  RequestHandler handler_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::list<platform::TcpConnection*> open_;
  int active_ = 0;  // connection threads still running
  bool stopping_ = false;
};

}  // namespace herald::shell
