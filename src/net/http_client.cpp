// The backend-independent parts of the HTTP client: header lookup and the
// time-out test.
#include "net/http_client.h"

#include <algorithm>

namespace herald::net {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) < lower(y);
  });
}

std::string Response::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool IsTimeout(const Error& err) {
  return Is(err, ErrTimeout) || Is(err, ErrDeadlineExceeded) || Is(err, ErrTimedOut);
}

}  // namespace herald::net
