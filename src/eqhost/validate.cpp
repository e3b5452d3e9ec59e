#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "eqhost/eqhost.h"

namespace herald::eqhost {
namespace {

struct HostPort {
  std::string_view host;
  std::string_view port;
};

// Splits "host:port" or "[host]:port" at the last colon with the usual rules:
// an IPv6 literal must stand in brackets, and no stray bracket or extra colon
// is allowed. Brackets are removed from the host.
std::optional<HostPort> splitHostPort(std::string_view s) {
  const auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::size_t openFrom = 0;
  std::size_t closeFrom = 0;
  if (s.starts_with('[')) {
    const auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    host = s.substr(1, close - 1);
    openFrom = 1;
    closeFrom = close + 1;
  } else {
    host = s.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (s.find('[', openFrom) != std::string_view::npos) return std::nullopt;
  if (s.find(']', closeFrom) != std::string_view::npos) return std::nullopt;
  return HostPort{host, s.substr(colon + 1)};
}

// Text that could break the file's line structure or smuggle in an address:
// white space, control characters, a scheme or any slash.
bool hasForbiddenText(std::string_view s) {
  if (TrimSpace(s) != s) return true;
  if (s.find("://") != std::string_view::npos) return true;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '\\') return true;
  }
  return false;
}

bool isDecimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ErrWrongPort::Text() const {
  if (Port == "5998") {
    return fmt::format("login host port {} is the Titanium port; RoF2 requires {}", Port,
                       kLoginPort);
  }
  return fmt::format("login host port {} is not allowed; RoF2 requires {}", Port, kLoginPort);
}

Status ValidateHost(std::string_view text) {
  if (text.empty() || hasForbiddenText(text)) return ErrInvalidHost;
  auto split = splitHostPort(text);
  if (!split) return ErrMissingPort;
  if (split->host.empty()) return ErrInvalidHost;
  if (split->port.empty()) return ErrMissingPort;

  const std::string_view port = split->port;
  if (!isDecimal(port) || (port.size() > 1 && port.front() == '0')) return ErrInvalidHost;
  if (port != kLoginPort) {
    ErrWrongPort wrong{std::string(port)};
    return Error(wrong.Text()).WithDetail(std::move(wrong));
  }

  std::string_view host = split->host;
  if (host.ends_with(']')) host.remove_suffix(1);
  if (host.starts_with('[')) host.remove_prefix(1);
  if (host.empty() || host.ends_with('.')) return ErrInvalidHost;
  if (IsIPLiteral(host)) return Ok();
  if (host.find(':') != std::string_view::npos) return ErrInvalidHost;
  return Ok();
}

}  // namespace herald::eqhost
