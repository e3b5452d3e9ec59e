/*
 * Turns the raw bytes of a request head into an HttpRequest and writes the head of a response.
 * ParseRequestHead reads the request line, then one header field per line until a blank line,
 * checking each part against HTTP's token and control-byte rules and storing fields in arrival
 * order. The lookup methods on HttpRequest scan that list, comparing names without case.
 * ContentLength derives the body length from the stored fields, and FormatResponseHead writes the
 * status line, the response's fields, Content-Length, Connection and the closing blank line.
 */
#include "loopback/http_message.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::loopback {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// The next line of `text` without its CR LF (a bare LF is accepted too).
std::string_view takeLine(std::string_view& text) {
  const auto lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  // When no LF remains, the whole rest becomes the line and `text` is left empty, so the caller's
  // field loop ends.
  text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes and turns '+' into a space, as in form-encoded queries. A '%' not followed
// by two hex digits is kept as it is: "a%zz" stays "a%zz", while "a+b%2Cc" becomes "a b,c".
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Any status not listed gets the generic phrase "Status", so the status line stays well formed.
std::string_view reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// With repeated fields the first one wins. An absent field gives an empty view, which cannot be
// told apart from a present empty value; HasHeader can.
std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFoldASCII(key, name)) return value;
  }
  return {};
}

std::string HttpRequest::HeaderJoined(std::string_view name) const {
  std::string out;
  for (const auto& [key, value] : headers) {
    if (!EqualFoldASCII(key, name)) continue;
    if (!out.empty()) out += "; ";
    out += value;
  }
  return out;
}

// Splits `query` at each '&' and each pair at its first '='. The name is decoded before comparing,
// so "%61=1" matches "a". For "x=1&y=a%20b", QueryParam("y") is "a b". A pair without '=' yields
// "", the same as no match.
std::string HttpRequest::QueryParam(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
    const auto eq = pair.find('=');
    if (percentDecode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
  }
  return {};
}

// "close" anywhere in the lowercased value ends the connection. Otherwise HTTP/1.1 keeps it by
// default, while HTTP/1.0 keeps it only when "keep-alive" is named.
bool HttpRequest::KeepAlive() const {
  const std::string connection = ToLowerASCII(Header("Connection"));
  if (connection.find("close") != std::string::npos) return false;
  return !http10 || connection.find("keep-alive") != std::string::npos;
}

namespace {

std::string_view trimOptionalWhitespace(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Result<HttpRequest> ParseRequestHead(std::string_view head) {
  HttpRequest req;
  const std::string_view line = takeLine(head);
  // The method ends at the first space and the version starts after the last, so the line needs
  // two spaces. "GET /a?b=1 HTTP/1.1" gives sp1 3 and sp2 10, target "/a?b=1", path "/a" and query
  // "b=1".
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return Error("malformed request line");
  req.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!isToken(req.method)) return Error("malformed request method");
  if (version == "HTTP/1.0") {
    req.http10 = true;
  } else if (version != "HTTP/1.1") {
    return Error("unsupported HTTP version");
  }
  if (!target.starts_with('/')) return Error("malformed request target");
  // Because only the last space ends the target, a space inside it reaches this check and is
  // refused, along with any control byte or DEL.
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return Error("malformed request target");
  }
  const auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));

  // Fields are read until the blank line. If the head ends without one, the fields read so far are
  // kept.
  while (!head.empty()) {
    const std::string_view field = takeLine(head);
    if (field.empty()) break;
    // A line starting with whitespace would continue the previous field (obsolete line folding),
    // which is refused.
    if (field.front() == ' ' || field.front() == '\t') return Error("folded header field");
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || !isToken(field.substr(0, colon))) {
      return Error("malformed header field");
    }
    // Only the spaces and tabs HTTP allows around a value are trimmed: a
    // Unicode space is part of the value, and a value made of it is refused.
    const std::string_view value = trimOptionalWhitespace(field.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
        return Error("malformed header field");
      }
    }
    const std::string_view name = field.substr(0, colon);
    // Two Host fields may each be read by a different party: refused.
    if (EqualFoldASCII(name, "Host") && req.HasHeader("Host")) {
      return Error("duplicate Host header field");
    }
    req.headers.emplace_back(std::string(name), std::string(value));
  }
  return req;
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return std::ranges::any_of(headers,
                             [name](const auto& h) { return EqualFoldASCII(h.first, name); });
}

// Each Content-Length must be plain decimal that fits in 64 bits. from_chars rejects a sign or
// overflow, and the end check rejects trailing bytes, so "12, 12" gives nullopt. Copies that agree
// on one value are accepted.
std::optional<std::uint64_t> ContentLength(const HttpRequest& request) {
  std::optional<std::uint64_t> length;
  for (const auto& [key, value] : request.headers) {
    if (!EqualFoldASCII(key, "Content-Length")) continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
      return std::nullopt;
    }
    if (length && *length != n) return std::nullopt;
    length = n;
  }
  return length.value_or(0);
}

void HttpResponse::Set(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

std::string FormatResponseHead(const HttpResponse& response, bool keepAlive,
                               std::optional<std::uint64_t> contentLength) {
  // A Connection field is always written, close or keep-alive, so the client never has to infer it
  // from the version.
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reasonFor(response.status));
  for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (contentLength) head += fmt::format("Content-Length: {}\r\n", *contentLength);
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace herald::loopback
