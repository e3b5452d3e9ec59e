#include "net/redirect.h"

#include "base/strings.h"
#include "base/url.h"

namespace herald::net {

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

bool sameHostname(const std::string& a, const std::string& b) {
  auto ua = ParseURL(a);
  auto ub = ParseURL(b);
  return ua && ub && EqualFoldASCII(ua->Hostname(), ub->Hostname());
}

}  // namespace

Headers HeadersForRedirect(const Headers& sent, const std::string& from, const std::string& to) {
  Headers next = sent;
  if (!sameHostname(from, to)) {
    for (const char* name : {"Authorization", "Cookie", "Cookie2"}) {
      next.erase(name);
    }
  }
  return next;
}

}  // namespace herald::net
