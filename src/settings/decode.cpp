#include "settings/decode.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/strings.h"

namespace herald::settings::detail {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> decodeString(const ordered_json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<bool> decodeBool(const ordered_json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Whole numbers within int only: a fraction or exponent form, or a value out
// of range, does not decode.
std::optional<int> decodeInt(const ordered_json& v) {
  constexpr auto kMax = std::numeric_limits<int>::max();
  constexpr auto kMin = std::numeric_limits<int>::min();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<int>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < kMin || n > kMax) return std::nullopt;
    return static_cast<int>(n);
  }
  return std::nullopt;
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
      auto n = decodeInt(value);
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
  if (it == object.end() || it->is_null()) return;
  if (auto value = decode(*it)) {
    field = std::move(*value);
  } else {
    degraded = true;
  }
}

}  // namespace

std::string ExceptionText(const nlohmann::json::exception& e) {
  std::string_view text(e.what());
  if (text.starts_with('[')) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<ordered_json> ParseObject(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  ordered_json doc;
  try {
    doc = ordered_json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return Error("settings: invalid JSON: " + ExceptionText(e));
  }
  if (!doc.is_object()) return Error("settings: settings.json is not a JSON object");
  return doc;
}

Decoded DecodeSettings(const ordered_json& object) {
  Decoded out;
  Settings& s = out.settings;
  bool& bad = out.degraded;
  member(object, "theme", s.Theme, bad, decodeString);
  member(object, "themeChosen", s.ThemeChosen, bad, decodeBool);
  member(object, "autoPlayEnabled", s.AutoPlayEnabled, bad, decodeBool);
  member(object, "countdownSeconds", s.CountdownSeconds, bad, decodeInt);
  member(object, "environment", s.Environment, bad, decodeString);
  member(object, "minimizeOnLaunch", s.MinimizeOnLaunch, bad, decodeBool);
  member(object, "clientRoot", s.ClientRoot, bad, decodeString);
  member(object, "clientRoots", s.ClientRoots, bad, decodeRoots);
  member(object, "activeProfileId", s.ActiveProfileID, bad, decodeString);
  member(object, "boxStagger", s.BoxStagger, bad, decodeBool);
  member(object, "boxStaggerOffsetPx", s.BoxStaggerOffsetPx, bad, decodeInt);
  std::optional<WindowState> window;
  member(object, "window", window, bad, decodeWindow);
  s.Window = window;
  return out;
}

}  // namespace herald::settings::detail
