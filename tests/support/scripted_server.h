// A scripted loopback HTTP server for tests. Read this first when a test
// needs a server: each path answers with a scripted status, headers and body,
// optionally late or slowly, and every received request is logged.
//
//   ScriptedServer server;
//   server.Route("/config.json", {.body = R"({"a":1})", .etag = "\"v1\""});
//   ... client.Get(ctx, {.url = server.URL("/config.json")}) ...
//   EXPECT_EQ(server.RequestCount("/config.json"), 1u);
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace herald::testing {

// Header names compare without regard to letter case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// One request as the server received it.
struct RecordedRequest {
  std::string path;    // without the query
  std::string query;   // raw text after "?", "" when none
  HeaderMap headers;   // repeated headers joined with ", "
  int clientPort = 0;  // the connection's port on the client side

  bool HasHeader(const std::string& name) const { return headers.contains(name); }
  // The header's value, "" when absent.
  std::string Header(const std::string& name) const;
};

// The scripted answer of a route.
struct ScriptedResponse {
  int status = 200;
  HeaderMap headers;
  std::string body;
  // Sent as ETag when set; a request whose If-None-Match names it (or "*")
  // gets 304 with no body instead.
  std::string etag;
  // Sent as Location when set; pair it with a 3xx status.
  std::string location;
  // Wait before the status line and headers are sent.
  std::chrono::milliseconds headerDelay{0};
  // With chunkSize > 0 the body goes out in pieces of that size, with
  // chunkPause before every piece after the first.
  std::size_t chunkSize = 0;
  std::chrono::milliseconds chunkPause{0};
  // Send the body with chunked transfer coding, so no Content-Length.
  bool chunked = false;
  // Answer "Range: bytes=N-" and "bytes=N-M" on a 200 route with 206 and the
  // part (416 when N is past the end). False: the Range header is ignored.
  bool ranges = true;
  // Announce the whole body's Content-Length but close the connection after
  // sending this many bytes of it (a dropped connection).
  std::optional<std::size_t> dropAfter;
};

// A deterministic body of exactly `size` bytes (a repeating byte pattern).
std::string PatternBody(std::size_t size);

// The server listens on 127.0.0.1 at a free port from construction until
// destruction, answering on its own threads. Unknown paths answer 404. Only
// GET is routed. Waits inside routes end early when the server stops, so a
// test never waits for a slow script at its end. Thread-safe.
class ScriptedServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  ScriptedServer();
  virtual ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // "http://127.0.0.1:PORT" ("https://..." for TlsServer), no trailing slash.
  std::string BaseURL() const;
  // BaseURL() followed by `path` (which starts with "/").
  std::string URL(std::string_view path) const;
  int Port() const { return port_; }

  // From now on, GET `path` (exact, without query) answers `response`.
  void Route(const std::string& path, ScriptedResponse response);
  // From now on, GET `path` answers what `handler` returns for each request;
  // it runs on a server thread (use it for answers that change per request).
  void Route(const std::string& path, Handler handler);

  // The requests received so far, in order of arrival; with a path, only those.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(const std::string& path) const;
  std::size_t RequestCount(const std::string& path) const { return Requests(path).size(); }
  void ClearRequests();

 protected:
  // Serves the script through `server` (plain or TLS); `scheme` names it in BaseURL.
  ScriptedServer(std::unique_ptr<httplib::Server> server, std::string scheme);

 private:
  struct Script;
  std::shared_ptr<Script> script_;
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace herald::testing
