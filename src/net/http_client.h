// The HTTP client every network feature goes through. Read this first when
// working on anything that talks to a server.
//
// One interface, two backends (libcurl on POSIX, WinHTTP on Windows), picked
// by NewHttpClient. The backend never follows a redirect by itself: every 3xx
// with a Location is handed to the request's redirect policy, which may refuse
// it with its own error; the client then follows it (at most the policy's
// decision allows). Bodies are capped: a body larger than the cap fails with
// ErrBodyTooLarge after reading at most cap + 1 bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace herald::net {

// A transport failure that reports a time-out (connect, TLS, response header
// or overall limit). Context ends surface as ErrCanceled/ErrDeadlineExceeded.
inline const Sentinel ErrTimeout{"net: request timed out"};
// The server refused the connection (nothing listens on the port).
inline const Sentinel ErrConnectionRefused{"net: connection refused"};
// Any other network failure (name resolution, reset, TLS failure...).
inline const Sentinel ErrNetwork{"net: network error"};
// The body exceeded Request::maxBodyBytes.
inline const Sentinel ErrBodyTooLarge{"net: body too large"};

// Header names compare without regard to letter case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, HeaderLess>;

// Decides about one redirect: `requestsSoFar` counts the requests already made
// for this call (1 for the first redirect), `from` is the address that
// answered with the redirect, `to` the absolute address it points to. Return
// an error to refuse; the call then fails with that error.
using RedirectPolicy =
    std::function<Status(int requestsSoFar, const std::string& from, const std::string& to)>;

// Called with the bytes received so far and the total when known (-1 when not).
using ProgressFunc = std::function<void(std::int64_t received, std::int64_t total)>;
// Receives the body in chunks instead of buffering it; return an error to abort.
using BodySink = std::function<Status(std::string_view chunk)>;
struct Response;
// Sees the status and headers of the final response (its body still unread);
// return an error to end the call at once with that error.
using ResponseFunc = std::function<Status(const Response& head)>;

struct Request {
  std::string url;
  Headers headers;
  // Whole-request limit (connect to last body byte); zero: none beyond the context.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connectTimeout{0};
  // Limit for the response headers after the request was sent; zero: none.
  std::chrono::milliseconds responseHeaderTimeout{0};
  // Abort when no data arrives for this long; zero: never. The clock starts
  // with each request of the call and restarts with every received chunk, so it
  // bounds the wait for the response headers and every gap in the body.
  std::chrono::milliseconds stallTimeout{0};
  // Largest accepted body; no cap when absent.
  std::optional<std::int64_t> maxBodyBytes;
  // Sends "Range: bytes=<first>-" when set.
  std::optional<std::int64_t> rangeFrom;
  // Absent: redirects are not followed and the 3xx response is returned.
  RedirectPolicy redirectPolicy;
  // When set, the body streams into the sink and Response::body stays empty.
  BodySink sink;
  // When set, called once per call before any of the final response's body
  // is read: a streaming caller decides by the status where the body goes.
  ResponseFunc onResponse;
  ProgressFunc progress;
  // Path of an extra PEM bundle of trusted certificate authorities: tests and
  // development servers with their own CA. Empty: the system's store only.
  std::string caFile;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  std::string finalUrl;  // the address that produced this response
  // The header value, or "" when absent.
  std::string Header(const std::string& name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs a GET. The context ends the request early (its error is wrapped).
  // Errors wrap ErrTimeout, ErrConnectionRefused, ErrNetwork, ErrBodyTooLarge,
  // the context's error, or the redirect policy's, onResponse's or sink's own
  // error. A body that ends before its Content-Length (the connection
  // dropped) is an ErrNetwork failure, never a short success.
  virtual Result<Response> Get(const Context& ctx, const Request& request) = 0;
};

// The platform's client. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy) on POSIX and from the system settings on Windows.
std::shared_ptr<HttpClient> NewHttpClient();

// Whether an error is a time-out: ErrTimeout, the context's deadline, or the
// shared ErrTimedOut cause (a stall timer that ended the context).
bool IsTimeout(const Error& err);

}  // namespace herald::net
