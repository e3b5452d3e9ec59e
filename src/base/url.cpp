/*
 * Parses web addresses into URL fields, turns them back into text, and recognizes IP literals.
 * ParseURL works from the outside in. It rejects control bytes, cuts off and decodes the fragment,
 * and reads an optional scheme. It then cuts off the raw query and keeps a remainder that does not
 * start with "/" as opaque. Otherwise it splits an authority into user information and host before
 * decoding the path. Host checks use parseIPv4, parseIPv6 and validPort, which the IP helpers
 * reuse; URL's methods re-read the stored host text to split off the port, and escape the decoded
 * path again on output.
 */
#include "base/url.h"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error parseError(std::string_view raw, std::string reason) {
  return Error(fmt::format("parse {}: {}", Quote(raw), reason));
}

// Copies bytes as they are and turns each "%XX" into one byte ("%2e" gives "."); a "%" without two
// hex digits fails and reports up to three bytes from the "%" through badEscape, e.g. "%4".
std::optional<std::string> unescape(std::string_view s, std::string& badEscape) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) {
      badEscape = std::string(s.substr(i, 3));
      return std::nullopt;
    }
    int hi = hexValue(s[i + 1]);
    int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) {
      badEscape = std::string(s.substr(i, 3));
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Digits only (none for the scheme's default port), at most 65535: a larger
// number names no port, and other readers of the address refuse or wrap it.
bool validPort(std::string_view port) {
  unsigned value = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + unsigned(c - '0');
    // Checked after every digit, so value stays well within unsigned range; an empty port passes.
    if (value > 65535) return false;
  }
  return true;
}

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < 4) {
    std::size_t start = i;
    unsigned value = 0;
    // At most three digits per part, so "1234.0.0.0" fails when the fourth digit is not a dot.
    while (i < s.size() && isDigit(s[i]) && i - start < 3)
      value = value * 10 + unsigned(s[i++] - '0');
    if (i == start || value > 255) return std::nullopt;
    if (i - start > 1 && s[start] == '0') return std::nullopt;  // no leading zeros
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Text after the fourth part, such as "1.2.3.4.5", is rejected.
  if (i != s.size()) return std::nullopt;
  return out;
}

// Parses an IPv6 literal into 16 bytes (embedded IPv4 tail allowed).
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view s) {
  std::array<std::uint16_t, 8> groups{};
  int count = 0;
  // The group index where "::" stands; -1 while none has been seen.
  int gap = -1;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    gap = 0;
    i = 2;
    // "::" alone is the all-zero address.
    if (i == s.size()) return std::array<std::uint8_t, 16>{};
  }
  while (i < s.size()) {
    if (count == 8) return std::nullopt;
    std::size_t start = i;
    unsigned value = 0;
    // Up to four hex digits per group; a fifth digit then fails the separator check.
    while (i < s.size() && hexValue(s[i]) >= 0 && i - start < 4) {
      value = value * 16 + unsigned(hexValue(s[i++]));
    }
    if (i < s.size() && s[i] == '.') {
      // IPv4 tail: must fill the last two groups.
      auto v4 = parseIPv4(s.substr(start));
      if (!v4 || count > 6) return std::nullopt;
      groups[count++] = std::uint16_t((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = std::uint16_t((*v4)[2] << 8 | (*v4)[3]);
      i = s.size();
      break;
    }
    if (i == start) return std::nullopt;
    groups[count++] = static_cast<std::uint16_t>(value);
    if (i == s.size()) break;
    if (s[i] != ':') return std::nullopt;
    ++i;
    // A second "::" is refused, because the length of each gap would be ambiguous.
    if (i < s.size() && s[i] == ':') {
      if (gap >= 0) return std::nullopt;
      gap = count;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return std::nullopt;
    }
  }
  std::array<std::uint16_t, 8> full{};
  if (gap >= 0) {
    // "::" must stand for at least one zero group, so eight groups plus a gap is too many.
    if (count == 8) return std::nullopt;
    int tail = count - gap;
    for (int k = 0; k < gap; ++k) full[k] = groups[k];
    // Groups after the gap move to the end: "1::2" has gap 1 and one tail group, giving 1 in
    // full[0] and 2 in full[7].
    for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gap + k];
  } else {
    if (count != 8) return std::nullopt;
    full = groups;
  }
  std::array<std::uint8_t, 16> out{};
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = std::uint8_t(full[k] >> 8);
    out[2 * k + 1] = std::uint8_t(full[k] & 0xFF);
  }
  return out;
}

// Letters, digits, the unreserved marks and the sub-delimiters stay, with "/", ":" and "@"; "%"
// becomes "%25", "?" becomes "%3F" and each non-ASCII byte is escaped.
bool shouldEscapePathChar(char c) {
  if (isAlpha(c) || isDigit(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '/':
    case ':':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return false;
    default:
      return true;
  }
}

}  // namespace

bool IsIPLiteral(std::string_view host) {
  return parseIPv4(host).has_value() || parseIPv6(host).has_value();
}

bool IsLoopbackIP(std::string_view host) {
  // Any dotted quad starting with 127 is loopback.
  if (auto v4 = parseIPv4(host)) return (*v4)[0] == 127;
  if (auto v6 = parseIPv6(host)) {
    const auto& b = *v6;
    bool zeroPrefix = true;
    for (int k = 0; k < 15; ++k) zeroPrefix = zeroPrefix && b[k] == 0;
    if (zeroPrefix && b[15] == 1) return true;
    // IPv4-mapped loopback (::ffff:127.x.y.z) is loopback too.
    bool mapped = true;
    for (int k = 0; k < 10; ++k) mapped = mapped && b[k] == 0;
    // IPv4-mapped form: ten zero bytes, then 0xFF 0xFF, then the IPv4 address starting with 127.
    return mapped && b[10] == 0xFF && b[11] == 0xFF && b[12] == 127;
  }
  return false;
}

std::string URL::Hostname() const {
  std::string_view h = host;
  if (h.starts_with('[')) {
    auto close = h.find(']');
    // "[::1]:80" gives "::1"; without a closing bracket, everything after "[" is returned.
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  // The last colon separates the port: "example.com:8080" gives "example.com".
  auto colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = host;
  std::size_t from = 0;
  if (h.starts_with('[')) {
    // Searching from the "]" skips the colons inside the brackets: "[::1]:80" gives "80", "[::1]"
    // gives "".
    from = h.find(']');
    if (from == std::string_view::npos) return "";
  }
  auto colon = h.find(':', from);
  return colon == std::string_view::npos ? "" : std::string(h.substr(colon + 1));
}

std::string URL::EscapedPath() const {
  std::string out;
  for (char c : path) {
    if (shouldEscapePathChar(c)) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string URL::Redacted() const {
  std::string p = EscapedPath();
  // User information, query and fragment are left out; an empty path shows as "/".
  return scheme + "://" + host + (p.empty() ? "/" : p);
}

std::string URL::String() const {
  std::string out;
  // When opaque is set, it replaces both the authority and the path; userinfo is emitted raw.
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (hasAuthority) {
      out += "//";
      if (!userinfo.empty()) out += userinfo + "@";
      out += host;
    }
    out += EscapedPath();
  }
  if (!rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<URL> ParseURL(std::string_view raw) {
  for (char c : raw) {
    // Bytes from 0x80 up pass, since the test compares them as unsigned.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return parseError(raw, "net/url: invalid control character in URL");
    }
  }
  URL u;
  std::string_view rest = raw;
  std::string bad;
  // The first "#" starts the fragment, so a "#" later in the query belongs to the fragment.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto frag = unescape(rest.substr(hash + 1), bad);
    if (!frag) return parseError(raw, fmt::format("invalid URL escape {}", Quote(bad)));
    u.fragment = *frag;
    rest = rest.substr(0, hash);
  }
  // Scheme: a letter followed by letters, digits, "+", "-" or ".", then ":".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A digit, "+", "-" or "." at the start means no scheme; rest stays whole.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return parseError(raw, "missing protocol scheme");
      u.scheme = ToLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    // Any other character, such as "/" in "/a:b", ends the scan with no scheme.
    break;
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    // The query is kept raw, with no escapes decoded.
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    // Without a scheme, a colon before the first slash would read as one, so "1x:y" is refused
    // while "./x:y" is accepted.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return parseError(raw, "first path segment in URL cannot contain colon");
    }
  }
  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = std::string_view{};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    u.hasAuthority = true;
    std::string_view hostPart = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      // An "@" in the user information must be escaped: with two of them,
      // parsers disagree on which one ends it, and so on the host.
      if (authority.find('@') != at) return parseError(raw, "net/url: invalid userinfo");
      u.userinfo = std::string(authority.substr(0, at));
      hostPart = authority.substr(at + 1);
    }
    if (hostPart.starts_with('[')) {
      auto close = hostPart.find(']');
      if (close == std::string_view::npos) {
        return parseError(raw, "missing ']' in host");
      }
      std::string_view after = hostPart.substr(close + 1);
      // After "]" only ":" and a valid port may follow; ":" with an empty port passes.
      if (!after.empty() && (after[0] != ':' || !validPort(after.substr(1)))) {
        return parseError(raw, fmt::format("invalid port {} after host", Quote(after)));
      }
      // Brackets hold an IPv6 address (with its "%25" zone, if any) and
      // nothing else: "[127.0.0.1]" is no host.
      const std::string_view address = hostPart.substr(1, close - 1);
      // The zone after "%25" is cut off before parsing, so "[fe80::1%25eth0]" is accepted.
      if (!parseIPv6(address.substr(0, address.find("%25")))) {
        return parseError(raw, fmt::format("invalid IPv6 host {}", Quote(address)));
      }
    } else if (auto colon = hostPart.rfind(':'); colon != std::string_view::npos) {
      std::string_view port = hostPart.substr(colon);
      // The message quotes the port with its colon, e.g. ":99999" for "host:99999".
      if (!validPort(port.substr(1))) {
        return parseError(raw, fmt::format("invalid port {} after host", Quote(port)));
      }
      // An IPv6 address needs its brackets: "::1:80" is no host and port.
      if (hostPart.substr(0, colon).find(':') != std::string_view::npos) {
        return parseError(raw, "invalid character \":\" in host name");
      }
    }
    // Host checks above ran on the escaped text; the character check below runs on the decoded
    // host.
    auto host = unescape(hostPart, bad);
    if (!host) return parseError(raw, fmt::format("invalid URL escape {}", Quote(bad)));
    for (char c : *host) {
      if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
          c == '\\' || c == '^' || c == '`') {
        return parseError(
            raw, fmt::format("invalid character {} in host name", Quote(std::string_view(&c, 1))));
      }
    }
    // Stores the decoded host with its brackets and port.
    u.host = *host;
  }
  // Whatever follows the authority (or the whole remainder without one) is the path, possibly
  // empty.
  auto path = unescape(rest, bad);
  if (!path) return parseError(raw, fmt::format("invalid URL escape {}", Quote(bad)));
  u.path = *path;
  return u;
}

Result<std::string> PathUnescape(std::string_view escaped) {
  std::string bad;
  auto path = unescape(escaped, bad);
  if (!path) return Error(fmt::format("invalid URL escape {}", Quote(bad)));
  // Shares unescape with ParseURL, so "+" is not decoded and a bad escape is reported the same
  // way.
  return std::move(*path);
}

}  // namespace herald
