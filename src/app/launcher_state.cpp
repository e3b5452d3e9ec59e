/*
 * Encodes the launcher state for the interface and decides whether a build stamp may be used
 * against the server's minimum version, answering the sentence the player sees when it may not.
 */
#include "app/launcher_state.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "patch/patch.h"
#include "version/version.h"

namespace herald::app {

nlohmann::ordered_json ToJSON(const LauncherState& s) {
  return {
      {"state", s.State}, {"verified", s.Verified}, {"message", s.Message}, {"detail", s.Detail}};
}

std::optional<std::string> UpdateRequirement(std::string_view rawStamp,
                                             std::string_view rawMinimum) {
  const std::string_view stamp = TrimSpace(rawStamp);
  const std::string_view minimum = TrimSpace(rawMinimum);
  // A development stamp passes before either version is parsed, even against a minimum that cannot
  // be read.
  if (version::IsDev(stamp)) return std::nullopt;
  constexpr std::string_view kUnknown =
      "Launcher version unknown. Download the launcher again from the link.";
  auto have = version::Parse(stamp);
  // With no minimum, only a stamp that cannot be read is refused.
  if (minimum.empty()) {
    if (!have) return std::string(kUnknown);
    return std::nullopt;
  }
  auto need = version::Parse(minimum);
  // An unreadable minimum is reported before this build's own stamp is checked, so its sentence
  // wins over the unknown-version one.
  if (!need) {
    return fmt::format(
        "Launcher update required: the server asks for version {}, which this launcher cannot "
        "read. Download the latest launcher.",
        Quote(minimum));
  }
  if (!have) return std::string(kUnknown);
  // For example, a stamp that compares below the minimum answers the sentence naming both, exactly
  // as trimmed.
  if (version::Compare(*have, *need) < 0) {
    return fmt::format("Launcher update required: {} or newer (you have {})", minimum, stamp);
  }
  return std::nullopt;
}

LauncherState launcherStateFromManifestErr(const Error& err) {
  return {.State = "unverified", .Message = patch::UserMessage(err), .Detail = patch::Detail(err)};
}

}  // namespace herald::app
