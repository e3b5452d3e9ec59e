// ParseURL against libcurl's URL parser on the one decision that matters for
// safety: an http or https address our parser reads as the local machine
// ("localhost" or a loopback IP, the rule that lets plain http through
// unsigned) must be one curl, which makes the request, also connects to the
// local machine for. Curl refusing such an address counts as disagreement
// too. Addresses our parser refuses or reads as another host are skipped.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/url.h"
#include "textsafe/textsafe.h"

namespace {

void disagree() { __builtin_trap(); }

// Curl's host for `raw`, or nullptr when curl refuses the address. Curl
// refuses a space anywhere; ParseURL, like Go's parser, takes one in the
// path, query or fragment (never in the host, escaped or not), which says
// nothing about the host: curl gets spaces escaped.
std::unique_ptr<char, decltype(&curl_free)> curlHost(std::string_view raw) {
  std::string text;
  for (char c : raw) text += c == ' ' ? std::string("%20") : std::string(1, c);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  // Flags 0: schemes curl does not support are refused.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    host = nullptr;
  }
  return {host, &curl_free};
}

// Whether `s` is a dotted quad as curl writes IPv4 addresses (it normalises
// every numeric form to this) whose first byte is 127.
bool loopbackDottedQuad(std::string_view s) {
  int parts = 0;
  int first = -1;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9' && digits < 3) {
      value = value * 10 + (s[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    if (first < 0) first = value;
    s.remove_prefix(digits);
    if (++parts == 4) return s.empty() && first == 127;
    if (!s.starts_with('.')) return false;
    s.remove_prefix(1);
  }
}

// The loopback hosts as curl writes them: "localhost" in any letter case, a
// 127.x.y.z address, and the IPv6 loopback, plain or as a mapped 127.x.y.z.
bool curlLoopback(std::string_view host) {
  if (herald::EqualFoldASCII(host, "localhost")) return true;
  if (loopbackDottedQuad(host)) return true;
  if (!host.starts_with('[') || !host.ends_with(']')) return false;
  host = host.substr(1, host.size() - 2);
  if (host == "::1") return true;
  const std::string lower = herald::ToLowerASCII(host);
  if (lower.starts_with("::ffff:")) {
    std::string_view tail = std::string_view(lower).substr(7);
    if (loopbackDottedQuad(tail)) return true;
    // ::ffff:7fXX:XXXX, the mapped address in two hexadecimal groups.
    const auto colon = tail.find(':');
    return colon == 4 && tail.starts_with("7f") && tail.find(':', colon + 1) == std::string::npos;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  auto url = ParseURL(raw);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return 0;
  if (!textsafe::HTTPLoopbackHost(url->Hostname())) return 0;
  const auto host = curlHost(raw);
  if (host == nullptr || !curlLoopback(host.get())) disagree();
  return 0;
}
