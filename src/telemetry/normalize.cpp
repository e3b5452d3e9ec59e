// What the interface may show of each field: unsafe characters dropped, texts
// cut to their field's length and numbers clamped to their range.
#include <algorithm>
#include <array>

#include "base/strings.h"
#include "telemetry/telemetry_internal.h"
#include "textsafe/textsafe.h"

namespace herald::telemetry::detail {
namespace {

constexpr std::size_t kMaxClasses = 4;

std::string normalizeStatusWord(std::string_view published) {
  // Not trimmed: "online " is not a status the server may publish.
  std::string word = ToLowerASCII(textsafe::Sanitize(published, 16));
  constexpr std::array<std::string_view, 4> kKnown{"online", "offline", "maintenance", "unknown"};
  return std::ranges::find(kKnown, word) != kKnown.end() ? word : "unknown";
}

}  // namespace

ServerStatus Normalize(ServerStatus s) {
  s.Server = textsafe::Sanitize(s.Server, 64);
  s.Status = normalizeStatusWord(s.Status);
  s.PlayersOnline = std::clamp<std::int64_t>(s.PlayersOnline, 0, 100000);
  s.Uptime = textsafe::Sanitize(s.Uptime, 32);
  s.PingMs = std::clamp<std::int64_t>(s.PingMs, 0, 60000);
  s.Announcement = textsafe::Sanitize(s.Announcement, 280);
  return s;
}

Gladiator Normalize(Gladiator g) {
  g.Name = textsafe::Sanitize(g.Name, 64);
  if (g.Classes.size() > kMaxClasses) g.Classes.resize(kMaxClasses);
  for (std::string& c : g.Classes) c = textsafe::Sanitize(c, 32);
  g.ClassShort = textsafe::Sanitize(g.ClassShort, 32);
  g.Level = std::clamp<std::int64_t>(g.Level, 1, 255);
  g.TriumphScore = std::clamp<std::int64_t>(g.TriumphScore, 0, 1000000000);
  return g;
}

}  // namespace herald::telemetry::detail
