// The release server of `herald-publish serve`: the files below one folder,
// served on 127.0.0.1 at their relative paths with entity tags and byte
// ranges, for development and demonstrations. Nothing outside the folder is
// reachable: no dot segments or dot files, no links, no hard-linked files, no
// folders; and a private key that an operator left beside the release is
// refused.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "loopback/server.h"
#include "platform/folder.h"

namespace herald::publish {

// Receives one line per request: method, path as sent, status and body
// bytes, and for a refusal why it was refused. Called from the connection
// threads, one call at a time.
using RequestLog = std::function<void(std::string_view line)>;

class StaticServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port) to serve `root`, a
  // canonical folder, which is opened once here: every request is answered
  // from the folder opened, even once its path names another. Errors are
  // the folder's ("open <root>: ...") or read "cannot listen on
  // 127.0.0.1:<port>: ...".
  static Result<std::unique_ptr<StaticServer>> Listen(const std::filesystem::path& root, int port,
                                                      RequestLog log);

  int Port() const { return server_->Port(); }
  // Serves until Stop; returns once every connection has ended.
  void Serve() { server_->Serve(); }
  // Ends serving. Safe from any thread, also before Serve runs.
  void Stop() { server_->Stop(); }

 private:
  StaticServer(platform::Folder root, RequestLog log)
      : root_(std::move(root)), log_(std::move(log)) {}
  loopback::Reply answer(const loopback::HttpRequest& request);
  void logLine(std::string_view line);

  platform::Folder root_;
  RequestLog log_;
  std::mutex logMu_;
  // Last, so that its connections end before anything they use goes.
  std::unique_ptr<loopback::LoopbackServer> server_;
};

}  // namespace herald::publish
