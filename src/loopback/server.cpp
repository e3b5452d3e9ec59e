#include "loopback/server.h"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace herald::loopback {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 16 * 1024;

// How reading a request head ended.
enum class HeadOutcome { kComplete, kClosed, kTimedOut, kTooLarge };

// The end of the head (just past its blank line) in `buffer`, searching
// from `from`, or npos.
std::size_t headEnd(const std::string& buffer, std::size_t from) {
  for (std::size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != '\n') continue;
    if (i >= 1 && buffer[i - 1] == '\n') return i + 1;
    if (i >= 2 && buffer[i - 1] == '\r' && buffer[i - 2] == '\n') return i + 1;
  }
  return std::string::npos;
}

// After refusing a request, reads and drops what the client is still
// sending, briefly and up to a bound, so the refusal reaches a client that is
// still writing its body instead of being lost to a reset connection.
void lingerBeforeClose(TcpConnection& conn, std::vector<char>& chunk) {
  constexpr std::size_t kMaxDropped = 4 << 20;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  std::size_t dropped = 0;
  while (dropped < kMaxDropped) {
    auto n = conn.Read(chunk.data(), chunk.size(), deadline);
    if (!n || *n == 0) return;
    dropped += *n;
  }
}

}  // namespace

Status StreamWriter::Write(std::string_view data) {
  if (length_ && data.size() > *length_ - written_) {
    return Error("stream: body longer than announced");
  }
  HERALD_TRY(conn_.Write(data, Clock::now() + timeout_));
  written_ += data.size();
  return Ok();
}

HttpResponse ErrorResponse(int status, std::string_view text) {
  HttpResponse res;
  res.status = status;
  res.Set("Content-Type", "application/json");
  res.body = nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace);
  return res;
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Listen(int port,
                                                               LoopbackServerLimits limits,
                                                               RequestHandler handler) {
  auto listener = TcpListener::Listen(port);
  if (!listener) {
    return Error::Wrap(fmt::format("cannot listen on 127.0.0.1:{}", port), listener.error());
  }
  return std::unique_ptr<LoopbackServer>(
      new LoopbackServer(std::move(*listener), limits, std::move(handler)));
}

LoopbackServer::~LoopbackServer() {
  Stop();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void LoopbackServer::Serve() {
  while (true) {
    auto accepted = listener_.Accept();
    if (!accepted) break;  // stopped
    auto conn = std::make_shared<TcpConnection>(std::move(*accepted));
    bool full = false;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      full = active_ >= limits_.maxConnections;
      if (!full) ++active_;
    }
    if (full) {
      // Refused at once; the kernel's buffer takes a short answer without waiting.
      const HttpResponse busy = ErrorResponse(503, "bridge: too many connections");
      (void)conn->Write(FormatResponseHead(busy, false, busy.body.size()) + busy.body,
                        Clock::now() + std::chrono::milliseconds(100));
      continue;
    }
    std::thread([this, conn] {
      if (track(conn.get())) serveConnection(*conn);
      untrack(conn.get());
      conn->Shutdown();
      // The last touch of the server: Serve and the destructor wait for
      // active_ to reach zero under this lock.
      std::lock_guard lock(mu_);
      --active_;
      idle_.notify_all();
    }).detach();
  }
  Stop();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void LoopbackServer::Stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  listener_.Close();
  for (auto* conn : open_) conn->Shutdown();
}

bool LoopbackServer::track(TcpConnection* conn) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  open_.push_back(conn);
  return true;
}

void LoopbackServer::untrack(TcpConnection* conn) {
  std::lock_guard lock(mu_);
  open_.remove(conn);
}

void LoopbackServer::serveConnection(TcpConnection& conn) {
  std::string buffer;
  std::vector<char> chunk(kReadChunk);
  auto answer = [&](const HttpResponse& res, bool keepAlive) {
    return conn.Write(FormatResponseHead(res, keepAlive, res.body.size()) + res.body,
                      Clock::now() + limits_.writeTimeout);
  };
  // A refusal that ends the connection.
  auto refuse = [&](int status, std::string_view text) {
    if (answer(ErrorResponse(status, text), false)) lingerBeforeClose(conn, chunk);
  };

  while (true) {
    // The head: the idle time-out runs until its first byte, the header
    // time-out from there, and its size is bounded.
    HeadOutcome outcome = HeadOutcome::kComplete;
    std::size_t end = headEnd(buffer, 0);
    auto deadline = Clock::now() + (buffer.empty() ? limits_.idleTimeout : limits_.headerTimeout);
    while (end == std::string::npos) {
      if (buffer.size() > limits_.maxHeaderBytes) {
        outcome = HeadOutcome::kTooLarge;
        break;
      }
      auto n = conn.Read(chunk.data(), chunk.size(), deadline);
      if (!n || *n == 0) {
        const bool late = !n && Is(n.error(), ErrSocketDeadline);
        outcome = late && !buffer.empty() ? HeadOutcome::kTimedOut : HeadOutcome::kClosed;
        break;
      }
      if (buffer.empty()) deadline = Clock::now() + limits_.headerTimeout;
      const std::size_t from = buffer.size() < 3 ? 0 : buffer.size() - 3;
      buffer.append(chunk.data(), *n);
      end = headEnd(buffer, from);
    }
    if (outcome == HeadOutcome::kComplete && end > limits_.maxHeaderBytes) {
      outcome = HeadOutcome::kTooLarge;
    }
    switch (outcome) {
      case HeadOutcome::kClosed:
        return;
      case HeadOutcome::kTimedOut:
        refuse(408, "bridge: request headers too slow");
        return;
      case HeadOutcome::kTooLarge:
        refuse(431, "bridge: request headers too large");
        return;
      case HeadOutcome::kComplete:
        break;
    }

    auto request = ParseRequestHead(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
    if (!request) {
      refuse(400, "bridge: " + request.error().Text());
      return;
    }
    // Any Transfer-Encoding field, even an empty one that would hide a later
    // "chunked" from a reader of the first field only.
    if (request->HasHeader("Transfer-Encoding")) {
      refuse(411, "bridge: a request body needs a Content-Length");
      return;
    }
    const auto length = ContentLength(*request);
    if (!length) {
      refuse(400, "bridge: malformed Content-Length");
      return;
    }
    if (*length > limits_.maxBodyBytes) {
      refuse(413, "bridge: request body too large");
      return;
    }

    // The body, of the declared length, within the body time-out.
    const auto bodyDeadline = Clock::now() + limits_.bodyTimeout;
    while (buffer.size() < *length) {
      auto n = conn.Read(chunk.data(), chunk.size(), bodyDeadline);
      if (!n || *n == 0) {
        if (n && *n == 0) return;
        if (Is(n.error(), ErrSocketDeadline)) {
          refuse(408, "bridge: request body too slow");
        }
        return;
      }
      buffer.append(chunk.data(), *n);
    }
    request->body = buffer.substr(0, *length);
    buffer.erase(0, *length);

    if (!sendReply(conn, *request, handler_(*request))) return;
  }
}

bool LoopbackServer::sendReply(TcpConnection& conn, const HttpRequest& request,
                               const Reply& reply) {
  const HttpResponse& res = reply.response;
  const bool streamed = static_cast<bool>(reply.stream);
  const bool keepAlive = request.KeepAlive() && (!streamed || reply.streamLength);
  // A 304 has no body, so it announces no length either.
  std::optional<std::uint64_t> length;
  if (res.status != 304) length = streamed ? reply.streamLength : res.body.size();
  const std::string head = FormatResponseHead(res, keepAlive, length);
  const auto deadline = Clock::now() + limits_.writeTimeout;
  if (request.method == "HEAD" || res.status == 304) {
    return conn.Write(head, deadline) && keepAlive;
  }
  if (!streamed) return conn.Write(head + res.body, deadline) && keepAlive;
  if (!conn.Write(head, deadline)) return false;
  StreamWriter writer(conn, limits_.writeTimeout, reply.streamLength);
  reply.stream(writer);
  return keepAlive && writer.Written() == *reply.streamLength;
}

}  // namespace herald::loopback
