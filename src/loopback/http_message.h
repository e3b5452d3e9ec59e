// HTTP/1.1 messages of the loopback servers: the request head parser and the
// response writer. Only what they speak is understood: a request line,
// header fields and a body of known length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace herald::loopback {

struct HttpRequest {
  std::string method;
  std::string path;   // the target before "?", as sent
  std::string query;  // after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;
  bool http10 = false;
  std::string body;

  // The first field named `name` (letters compared without case), or "".
  std::string_view Header(std::string_view name) const;
  // Whether any field of that name is present, whatever its value.
  bool HasHeader(std::string_view name) const;
  // Every field named `name`, joined with "; " (the Cookie form).
  std::string HeaderJoined(std::string_view name) const;
  // The percent-decoded value of query parameter `name`, or "".
  std::string QueryParam(std::string_view name) const;
  // Whether the client asks to keep the connection for another request.
  bool KeepAlive() const;
};

// Parses a request head: the request line and header fields, up to and
// including the blank line. Errors describe the fault (answered with 400).
Result<HttpRequest> ParseRequestHead(std::string_view head);

// The declared body length: 0 without a Content-Length, nullopt when the
// header is malformed or repeated with different values.
std::optional<std::uint64_t> ContentLength(const HttpRequest& request);

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void Set(std::string name, std::string value);
};

// The status line and header fields, with Content-Length when
// `contentLength` is given, ending with the blank line.
std::string FormatResponseHead(const HttpResponse& response, bool keepAlive,
                               std::optional<std::uint64_t> contentLength);

}  // namespace herald::loopback
