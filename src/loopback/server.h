// The loopback HTTP server under the browser-mode shell and the operator's
// release server. It serves one handler and protects its process from
// clients that never authenticate: header size and time, body size (checked
// before any body byte is read), the number of open connections and the time
// each may stay idle are all bounded, and Stop ends every connection at once.
//
// Places are kept for the page: connections that are pending (untrusted, no
// request being answered) hold at most maxPendingConnections of the
// maxConnections places, and a newcomer takes the place of the oldest
// pending connection rather than being refused, once that one has had its
// grace (pendingGrace) to send a request; until then the newcomer waits in
// the listener's queue. Only a handler knows who is authenticated, so a
// connection becomes trusted when its handler says so (Reply::trusted);
// trusted connections, those answering a request (an event stream among
// them) and those whose request has arrived are never closed for a newcomer.
// A newcomer is refused (503) only when every place is held by one of those.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "loopback/connection.h"
#include "loopback/connection_table.h"
#include "loopback/http_message.h"
#include "loopback/tcp.h"

namespace herald::loopback {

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
      : listener_(std::move(listener)),
        limits_(limits),
        handler_(std::move(handler)),
        table_(limits.maxConnections, limits.maxPendingConnections, limits.pendingGrace) {}
  enum class Admission { kServe, kRefuse, kStopped };
  // Takes a new connection in, making room where it can.
  Admission admit(TcpConnection* conn);
  void serve(const std::shared_ptr<TcpConnection>& conn);

  TcpListener listener_;
  LoopbackServerLimits limits_;
  RequestHandler handler_;
  std::mutex mu_;
  std::condition_variable idle_;
  ConnectionTable table_;
  int active_ = 0;  // connection threads still running
  bool stopping_ = false;
};

}  // namespace herald::loopback
