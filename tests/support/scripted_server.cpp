#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/strings.h"

namespace herald::testing {

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return ToLowerASCII(a) < ToLowerASCII(b);
}

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

// The routes, the request log and the stop signal, shared with the server's
// threads (content providers may outlive a handler call).
struct ScriptedServer::Script {
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, Handler> routes;
  std::vector<RecordedRequest> log;

  // Sleeps for `d` unless the server stops first; false when it stopped.
  bool Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }
};

namespace {

// Sleeps for the given time unless the server stops first; false when it stopped.
using SleepFunc = std::function<bool(std::chrono::milliseconds)>;

// The half-open byte range [first, end) that a "bytes=N-" or "bytes=N-M"
// header asks of a body of `size` bytes; nullopt when the header has another
// form (then it is ignored).
struct ByteRange {
  std::size_t first = 0;
  std::size_t end = 0;
};
std::optional<ByteRange> parseRange(std::string_view header, std::size_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  auto dash = header.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  auto number = [](std::string_view text) -> std::optional<std::size_t> {
    std::size_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
  };
  auto first = number(header.substr(0, dash));
  if (!first) return std::nullopt;
  std::size_t end = size;
  if (dash + 1 < header.size()) {
    auto last = number(header.substr(dash + 1));
    if (!last || *last < *first) return std::nullopt;
    end = std::min(size, *last + 1);
  }
  return ByteRange{*first, end};
}

bool etagMatches(const std::string& ifNoneMatch, const std::string& etag) {
  if (TrimSpace(ifNoneMatch) == "*") return true;
  std::string_view rest = ifNoneMatch;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    if (TrimSpace(rest.substr(0, comma)) == etag) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest rec;
  rec.path = req.path;
  rec.clientPort = req.remote_port;
  if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) {
    auto [it, inserted] = rec.headers.try_emplace(name, value);
    if (!inserted) it->second += ", " + value;
  }
  return rec;
}

// Writes the scripted answer into `res`, with the waits the script asks for.
void answer(const SleepFunc& sleep, const RecordedRequest& rec, ScriptedResponse scripted,
            httplib::Response& res) {
  if (scripted.headerDelay.count() > 0 && !sleep(scripted.headerDelay)) {
    res.status = 503;
    return;
  }
  res.status = scripted.status;
  std::string contentType = "application/octet-stream";
  for (const auto& [name, value] : scripted.headers) {
    if (EqualFoldASCII(name, "Content-Type")) {
      contentType = value;
    } else {
      res.set_header(name, value);
    }
  }
  if (!scripted.location.empty()) res.set_header("Location", scripted.location);
  if (!scripted.etag.empty()) {
    res.set_header("ETag", scripted.etag);
    if (rec.HasHeader("If-None-Match") && etagMatches(rec.Header("If-None-Match"), scripted.etag)) {
      res.status = 304;
      return;
    }
  }

  auto body = std::make_shared<std::string>(std::move(scripted.body));
  if (scripted.ranges && scripted.status == 200 && rec.HasHeader("Range")) {
    if (auto range = parseRange(rec.Header("Range"), body->size())) {
      const std::string total = std::to_string(body->size());
      if (range->first >= body->size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + total);
        return;
      }
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                          std::to_string(range->end - 1) + "/" + total);
      *body = body->substr(range->first, range->end - range->first);
    }
  }
  if (body->empty() && !scripted.chunked) return;

  const std::size_t piece = scripted.chunkSize > 0 ? scripted.chunkSize : body->size();
  const auto pause = scripted.chunkPause;
  const std::size_t dropAt = scripted.dropAfter.value_or(body->size());
  // Writes the piece at `offset`, after the pause for every piece but the
  // first; returning false closes the connection.
  auto writePiece = [sleep, body, piece, pause, dropAt](std::size_t offset,
                                                        httplib::DataSink& sink) {
    if (offset >= dropAt) return false;
    if (offset > 0 && pause.count() > 0 && !sleep(pause)) return false;
    const std::size_t n = std::min({piece, body->size() - offset, dropAt - offset});
    return sink.write(body->data() + offset, n);
  };
  if (scripted.chunked) {
    res.set_chunked_content_provider(
        contentType, [body, writePiece](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return writePiece(offset, sink);
        });
  } else if (scripted.chunkSize > 0 || scripted.dropAfter) {
    res.set_content_provider(
        body->size(), contentType,
        [writePiece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return writePiece(offset, sink);
        });
  } else {
    res.set_content(*body, contentType);
  }
}

}  // namespace

ScriptedServer::ScriptedServer() : ScriptedServer(std::make_unique<httplib::Server>(), "http") {}

ScriptedServer::ScriptedServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : script_(std::make_shared<Script>()), server_(std::move(server)), scheme_(std::move(scheme)) {
  // Enough workers for the concurrency tests; short keep-alive so that the
  // server stops promptly.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_->set_keep_alive_timeout(1);
  auto script = script_;
  SleepFunc sleep = [script](std::chrono::milliseconds d) { return script->Sleep(d); };
  server_->Get(".*", [script, sleep](const httplib::Request& req, httplib::Response& res) {
    // The script answers Range requests itself; keep httplib from cutting
    // the answer a second time. The request object is the server's own
    // mutable one, handed to handlers as const.
    const_cast<httplib::Request&>(req).ranges.clear();
    RecordedRequest rec = record(req);
    Handler handler;
    {
      std::lock_guard lock(script->mu);
      script->log.push_back(rec);
      if (auto it = script->routes.find(rec.path); it != script->routes.end()) handler = it->second;
    }
    if (!handler) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    answer(sleep, rec, handler(rec), res);
  });
  auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
  server_->set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    *listening = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "scripted server: cannot listen on 127.0.0.1";
    port_ = 0;
    return;
  }
  // httplib listens with a backlog of 5; a burst of concurrent connections
  // beyond it would wait a second for the SYN to be sent again. A second
  // listen() only raises the backlog.
  ::listen(*listening, 64);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens already, but stop() only takes effect once the accept
  // loop runs: wait for it so that a short-lived server can always stop.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server_->is_running()) ADD_FAILURE() << "scripted server: accept loop did not start";
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(script_->mu);
    script_->stopping = true;
  }
  script_->cv.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::BaseURL() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

std::string ScriptedServer::URL(std::string_view path) const {
  return BaseURL() + std::string(path);
}

void ScriptedServer::Route(const std::string& path, ScriptedResponse response) {
  Route(path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void ScriptedServer::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(script_->mu);
  script_->routes[path] = std::move(handler);
}

std::vector<RecordedRequest> ScriptedServer::Requests() const {
  std::lock_guard lock(script_->mu);
  return script_->log;
}

std::vector<RecordedRequest> ScriptedServer::Requests(const std::string& path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(script_->mu);
  for (const auto& rec : script_->log) {
    if (rec.path == path) out.push_back(rec);
  }
  return out;
}

void ScriptedServer::ClearRequests() {
  std::lock_guard lock(script_->mu);
  script_->log.clear();
}

}  // namespace herald::testing
