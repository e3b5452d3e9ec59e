#include "loopback/connection.h"

#include <string>
#include <vector>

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

class ConnectionLoop {
 public:
  ConnectionLoop(TcpConnection& conn, const LoopbackServerLimits& limits,
                 const RequestHandler& handler, const PhaseListener& onPhase)
      : conn_(conn), limits_(limits), handler_(handler), onPhase_(onPhase), chunk_(kReadChunk) {}

  void Run() {
    while (auto request = readRequest()) {
      report(ConnectionPhase::kAnswering);
      const Reply reply = handler_(*request);
      if (!sendReply(*request, reply)) return;
      trusted_ = trusted_ || reply.trusted;
      report(trusted_ ? ConnectionPhase::kTrusted : ConnectionPhase::kPending);
    }
  }

 private:
  void report(ConnectionPhase phase) {
    if (onPhase_) onPhase_(phase);
  }

  Status answer(const HttpResponse& res, bool keepAlive) {
    return conn_.Write(FormatResponseHead(res, keepAlive, res.body.size()) + res.body,
                       Clock::now() + limits_.writeTimeout);
  }

  // A refusal that ends the connection.
  void refuse(int status, std::string_view text) {
    if (answer(ErrorResponse(status, text), false)) lingerBeforeClose();
  }

  // After refusing a request, reads and drops what the client is still
  // sending, briefly and up to a bound, so the refusal reaches a client that
  // is still writing its body instead of being lost to a reset connection.
  void lingerBeforeClose() {
    constexpr std::size_t kMaxDropped = 4 << 20;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::size_t dropped = 0;
    while (dropped < kMaxDropped) {
      auto n = conn_.Read(chunk_.data(), chunk_.size(), deadline);
      if (!n || *n == 0) return;
      dropped += *n;
    }
  }

  // Reads up to the end of the next request head into buffer_: the idle
  // time-out runs until its first byte, the header time-out from there, and
  // its size is bounded. On kComplete, `end` is just past the blank line.
  HeadOutcome readHead(std::size_t& end) {
    end = headEnd(buffer_, 0);
    auto deadline = Clock::now() + (buffer_.empty() ? limits_.idleTimeout : limits_.headerTimeout);
    while (end == std::string::npos) {
      if (buffer_.size() > limits_.maxHeaderBytes) return HeadOutcome::kTooLarge;
      auto n = conn_.Read(chunk_.data(), chunk_.size(), deadline);
      if (!n || *n == 0) {
        const bool late = !n && Is(n.error(), ErrSocketDeadline);
        return late && !buffer_.empty() ? HeadOutcome::kTimedOut : HeadOutcome::kClosed;
      }
      if (buffer_.empty()) deadline = Clock::now() + limits_.headerTimeout;
      const std::size_t from = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
      buffer_.append(chunk_.data(), *n);
      end = headEnd(buffer_, from);
    }
    return end > limits_.maxHeaderBytes ? HeadOutcome::kTooLarge : HeadOutcome::kComplete;
  }

  // The next complete request, or nullopt once the connection is to end
  // (after a refusal where one is due).
  std::optional<HttpRequest> readRequest() {
    std::size_t end = 0;
    switch (readHead(end)) {
      case HeadOutcome::kClosed:
        return std::nullopt;
      case HeadOutcome::kTimedOut:
        refuse(408, "bridge: request headers too slow");
        return std::nullopt;
      case HeadOutcome::kTooLarge:
        refuse(431, "bridge: request headers too large");
        return std::nullopt;
      case HeadOutcome::kComplete:
        break;
    }

    auto request = ParseRequestHead(std::string_view(buffer_).substr(0, end));
    buffer_.erase(0, end);
    if (!request) {
      refuse(400, "bridge: " + request.error().Text());
      return std::nullopt;
    }
    // Any Transfer-Encoding field, even an empty one that would hide a later
    // "chunked" from a reader of the first field only.
    if (request->HasHeader("Transfer-Encoding")) {
      refuse(411, "bridge: a request body needs a Content-Length");
      return std::nullopt;
    }
    const auto length = ContentLength(*request);
    if (!length) {
      refuse(400, "bridge: malformed Content-Length");
      return std::nullopt;
    }
    if (*length > limits_.maxBodyBytes) {
      refuse(413, "bridge: request body too large");
      return std::nullopt;
    }

    // The body, of the declared length, within the body time-out.
    const auto bodyDeadline = Clock::now() + limits_.bodyTimeout;
    while (buffer_.size() < *length) {
      auto n = conn_.Read(chunk_.data(), chunk_.size(), bodyDeadline);
      if (!n || *n == 0) {
        if (!n && Is(n.error(), ErrSocketDeadline)) refuse(408, "bridge: request body too slow");
        return std::nullopt;
      }
      buffer_.append(chunk_.data(), *n);
    }
    request->body = buffer_.substr(0, *length);
    buffer_.erase(0, *length);
    return std::move(*request);
  }

  // Sends the answer to `request`; returns whether the connection may carry
  // another request.
  bool sendReply(const HttpRequest& request, const Reply& reply) {
    const HttpResponse& res = reply.response;
    const bool streamed = static_cast<bool>(reply.stream);
    const bool keepAlive = request.KeepAlive() && (!streamed || reply.streamLength);
    // A 304 has no body, so it announces no length either.
    std::optional<std::uint64_t> length;
    if (res.status != 304) length = streamed ? reply.streamLength : res.body.size();
    const std::string head = FormatResponseHead(res, keepAlive, length);
    const auto deadline = Clock::now() + limits_.writeTimeout;
    if (request.method == "HEAD" || res.status == 304) {
      return conn_.Write(head, deadline) && keepAlive;
    }
    if (!streamed) return conn_.Write(head + res.body, deadline) && keepAlive;
    if (!conn_.Write(head, deadline)) return false;
    StreamWriter writer(conn_, limits_.writeTimeout, reply.streamLength);
    reply.stream(writer);
    return keepAlive && writer.Written() == *reply.streamLength;
  }

  TcpConnection& conn_;
  const LoopbackServerLimits& limits_;
  const RequestHandler& handler_;
  const PhaseListener& onPhase_;
  std::string buffer_;
  std::vector<char> chunk_;
  bool trusted_ = false;
};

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

void ServeConnection(TcpConnection& conn, const LoopbackServerLimits& limits,
                     const RequestHandler& handler, const PhaseListener& onPhase) {
  ConnectionLoop(conn, limits, handler, onPhase).Run();
}

}  // namespace herald::loopback
