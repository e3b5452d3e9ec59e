// The request head reader of the loopback server on arbitrary bytes: a head it
// accepts holds only what HTTP allows where it allows it (a token method, a
// target without spaces or control bytes, token field names, values without
// CR, LF or NUL and without surrounding blanks, one Host at most), its
// Content-Length agrees with its fields, and the head written back from the
// parsed request reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "loopback/http_message.h"

namespace {

using herald::loopback::HttpRequest;

void require(bool holds) {
  if (!holds) std::abort();
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool hasControl(std::string_view s, bool tabAllowed) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && !(tabAllowed && c == '\t')) || u == 0x7F) return true;
  }
  return false;
}

std::string writeHead(const HttpRequest& req) {
  std::string head = req.method + " " + req.path;
  // An empty query after "?" reads back the same as none.
  if (!req.query.empty()) head += "?" + req.query;
  head += req.http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  for (const auto& [name, value] : req.headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto req = loopback::ParseRequestHead(input);
  if (!req) return 0;

  require(isToken(req->method));
  require(req->path.starts_with('/'));
  for (std::string_view part : {std::string_view(req->path), std::string_view(req->query)}) {
    require(!hasControl(part, false) && part.find(' ') == std::string_view::npos);
  }
  require(req->path.find('?') == std::string::npos);
  int hosts = 0;
  for (const auto& [name, value] : req->headers) {
    require(isToken(name));
    require(!hasControl(value, true));
    require(value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                              value.back() != ' ' && value.back() != '\t'));
    if (EqualFoldASCII(name, "Host")) ++hosts;
  }
  require(hosts <= 1);

  // A length is given only when every Content-Length field is a decimal
  // number of that value (leading zeros allowed).
  if (const auto length = loopback::ContentLength(*req)) {
    for (const auto& [name, value] : req->headers) {
      if (!EqualFoldASCII(name, "Content-Length")) continue;
      const auto digits = value.find_first_not_of('0');
      const std::string_view significant =
          digits == std::string::npos ? "0" : std::string_view(value).substr(digits);
      require(!value.empty() && significant == std::to_string(*length));
    }
  }
  (void)req->KeepAlive();
  (void)req->QueryParam("token");
  (void)req->HeaderJoined("Cookie");

  auto again = loopback::ParseRequestHead(writeHead(*req));
  require(again.has_value());
  require(again->method == req->method && again->path == req->path && again->query == req->query &&
          again->http10 == req->http10 && again->headers == req->headers);
  return 0;
}
