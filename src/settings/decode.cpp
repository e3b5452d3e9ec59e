/*
 * Turns settings.json into Settings. ParseObject requires a top-level object, then DecodeSettings
 * copies each known member by exact name into a default Settings. A missing or null member keeps
 * its default. A member of the wrong type also keeps its default but sets degraded, so the caller
 * can tell a partly unreadable file from a clean one. Client roots and the window decode whole or
 * not at all.
 */
#include "settings/decode.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/json_lenient.h"
#include "base/json_parse.h"
#include "base/strings.h"

namespace herald::settings::detail {
namespace {

using nlohmann::ordered_json;

std::optional<std::string> decodeString(const ordered_json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<bool> decodeBool(const ordered_json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// An object of strings; a null entry reads as an empty folder (which
// normalisation drops). Any other entry fails the whole map.
std::optional<std::map<std::string, std::string>> decodeRoots(const ordered_json& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, std::string> roots;
  for (const auto& [key, value] : v.items()) {
    if (value.is_null()) {
      roots[key] = "";
      continue;
    }
    if (!value.is_string()) return std::nullopt;
    roots[key] = value.get<std::string>();
  }
  return roots;
}

// The window's members match without regard to letter case, later ones
// winning; null keeps zero and unknown members are ignored.
std::optional<WindowState> decodeWindow(const ordered_json& v) {
  if (!v.is_object()) return std::nullopt;
  WindowState window;
  for (const auto& [key, value] : v.items()) {
    if (value.is_null()) continue;
    int* side = nullptr;
    if (EqualFoldASCII(key, "x")) side = &window.X;
    if (EqualFoldASCII(key, "y")) side = &window.Y;
    if (EqualFoldASCII(key, "width")) side = &window.Width;
    if (EqualFoldASCII(key, "height")) side = &window.Height;
    if (side != nullptr) {
      // A value that is not a number fails the whole window, not just this side.
      auto n = IntClamped<ordered_json>(value);
      if (!n) return std::nullopt;
      *side = *n;
    } else if (EqualFoldASCII(key, "maximised")) {
      auto b = decodeBool(value);
      if (!b) return std::nullopt;
      window.Maximised = *b;
    }
  }
  return window;
}

// Looks up `name` exactly; a present, non-null member either decodes into
// `field` or marks the result degraded and leaves the field alone.
template <class T, class Decode>
void member(const ordered_json& object, const char* name, T& field, bool& degraded, Decode decode) {
  auto it = object.find(name);
  // A null member counts as absent, not as a bad value, so it never sets degraded.
  if (it == object.end() || it->is_null()) return;
  if (auto value = decode(*it)) {
    field = std::move(*value);
  } else {
    degraded = true;
  }
}

}  // namespace

// A parse failure and a non-object document are both errors here, unlike a bad member, which
// DecodeSettings only marks as degraded.
Result<ordered_json> ParseObject(std::string_view bytes) {
  auto doc = ParseJSON(bytes);
  if (!doc) return Error::Wrap("settings: invalid JSON", doc.error());
  if (!doc->is_object()) return Error("settings: settings.json is not a JSON object");
  return std::move(*doc);
}

// Member names match exactly, unlike the window's own keys, so a member named "Theme" is ignored
// without setting degraded.
Decoded DecodeSettings(const ordered_json& object) {
  Decoded out;
  Settings& s = out.settings;
  bool& bad = out.degraded;
  member(object, "theme", s.Theme, bad, decodeString);
  member(object, "themeChosen", s.ThemeChosen, bad, decodeBool);
  member(object, "autoPlayEnabled", s.AutoPlayEnabled, bad, decodeBool);
  member(object, "countdownSeconds", s.CountdownSeconds, bad, IntClamped<ordered_json>);
  member(object, "environment", s.Environment, bad, decodeString);
  member(object, "minimizeOnLaunch", s.MinimizeOnLaunch, bad, decodeBool);
  member(object, "clientRoot", s.ClientRoot, bad, decodeString);
  member(object, "clientRoots", s.ClientRoots, bad, decodeRoots);
  member(object, "activeProfileId", s.ActiveProfileID, bad, decodeString);
  member(object, "boxStagger", s.BoxStagger, bad, decodeBool);
  member(object, "boxStaggerOffsetPx", s.BoxStaggerOffsetPx, bad, IntClamped<ordered_json>);
  member(object, "downloadTransfers", s.DownloadTransfers, bad, IntClamped<ordered_json>);
  member(object, "downloadLimitKBps", s.DownloadLimitKBps, bad, IntClamped<ordered_json>);
  // The window goes through a local optional that starts empty and is always assigned to s.Window.
  // A missing, null or bad window therefore leaves s.Window empty, whatever its default was.
  std::optional<WindowState> window;
  member(object, "window", window, bad, decodeWindow);
  s.Window = window;
  return out;
}

}  // namespace herald::settings::detail
