/*
 * Moves the client INI's editable values between the INI file, a settings record and its JSON
 * form. Two tables drive most of this: each row gives the INI section and key, the JSON member and
 * a pointer to the record's field. SettingsFromFile reads the values and lists any it cannot read
 * in Missing. ApplySettings writes back only values that changed, for keys present in the file and
 * not listed as missing. FromJSON accepts any subset of members, while ToJSON writes them all,
 * listing them by hand.
 */
#include "ini/client_settings.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/json_lenient.h"
#include "platform/syserror.h"

namespace herald::ini {
namespace {

struct IntKey {
  const char* section;
  const char* name;
  const char* member;  // of the JSON record
  std::int64_t min;
  std::int64_t max;
  // FromJSON, SettingsFromFile and ApplySettings all reach the record through this pointer, but
  // ToJSON names its members separately.
  std::int64_t ClientIniSettings::*field;
};

struct FloatKey {
  const char* section;
  const char* name;
  const char* member;
  double ClientIniSettings::*field;
};

// The editable values in field order. Densities range over 0.0 to 1.0.
constexpr IntKey kIntKeys[] = {
    {"Options", "MaxFPS", "maxFPS", 30, 240, &ClientIniSettings::MaxFPS},
    {"Options", "MaxBGFPS", "maxBGFPS", 1, 60, &ClientIniSettings::MaxBGFPS},
    {"Options", "ClipPlane", "clipPlane", 1, 100, &ClientIniSettings::ClipPlane},
    {"Options", "ActorClipPlane", "actorClipPlane", 1, 100, &ClientIniSettings::ActorClipPlane},
};
constexpr FloatKey kFloatKeys[] = {
    {"Defaults", "SpellParticleDensity", "spellParticleDensity",
     &ClientIniSettings::SpellParticleDensity},
    {"Defaults", "EnvironmentParticleDensity", "environmentParticleDensity",
     &ClientIniSettings::EnvironmentParticleDensity},
    {"Defaults", "ActorParticleDensity", "actorParticleDensity",
     &ClientIniSettings::ActorParticleDensity},
};

// Two densities closer than this are the same value.
constexpr double kFloatTolerance = 0.000000001;

Status applyIntINI(File& file, const std::set<std::string>& missing, const IntKey& key,
                   std::int64_t value) {
  // Keys reported missing are skipped, so a value the file could not supply is never written back.
  if (missing.contains(key.name)) return Ok();
  const auto current = file.Get(key.section, key.name);
  if (!current) return Ok();  // keys are never added
  // An unchanged value returns before the range check. MaxFPS=500 already in the file can come
  // back unchanged without error; only a new value must lie within min and max.
  if (auto parsed = ParseInt(*current); parsed && *parsed == value) return Ok();
  if (value < key.min || value > key.max) {
    return Error(fmt::format("{} must be between {} and {}", key.name, key.min, key.max));
  }
  return file.Set(key.section, key.name, std::to_string(value));
}

Status applyFloatINI(File& file, const std::set<std::string>& missing, const FloatKey& key,
                     double value) {
  if (missing.contains(key.name)) return Ok();
  // Checked before the lookup, so NaN fails even for a key the file lacks.
  if (!std::isfinite(value)) {
    return Error(fmt::format("{} must be a finite number between 0.0 and 1.0", key.name));
  }
  const auto current = file.Get(key.section, key.name);
  if (!current) return Ok();
  // A file value "0.500000" and an incoming 0.5000000001 count as equal, and nothing is written.
  if (auto parsed = ParseFloat(*current); parsed && std::abs(*parsed - value) < kFloatTolerance) {
    return Ok();
  }
  // A new value must lie in 0.0 to 1.0 and is written with six decimals, so 0.25 becomes 0.250000.
  if (value < 0.0 || value > 1.0) {
    return Error(fmt::format("{} must be between 0.0 and 1.0", key.name));
  }
  // A negative zero is written as zero, never as "-0.000000".
  return file.Set(key.section, key.name, fmt::format("{:.6f}", value + 0.0));
}

Error expected(std::string_view member, std::string_view type) {
  return Error(fmt::format("client INI settings: {}: expected {}", member, type));
}

Status decodeList(const nlohmann::ordered_json& json, std::string_view member,
                  std::vector<std::string>& out) {
  // Absent or null leaves `out` untouched. Otherwise the list replaces it wholesale, and one
  // non-string element fails the whole decode.
  const auto* v = FindMemberFold(json, member);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_array()) return expected(member, "a list of strings");
  out.clear();
  for (const auto& item : *v) {
    if (!item.is_string()) return expected(member, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return Ok();
}

}  // namespace

nlohmann::ordered_json ToJSON(const ClientIniSettings& s) {
  return {
      {"available", s.Available},
      {"reason", s.Reason},
      {"maxFPS", s.MaxFPS},
      {"maxBGFPS", s.MaxBGFPS},
      {"clipPlane", s.ClipPlane},
      {"actorClipPlane", s.ActorClipPlane},
      {"spellParticleDensity", s.SpellParticleDensity},
      {"environmentParticleDensity", s.EnvironmentParticleDensity},
      {"actorParticleDensity", s.ActorParticleDensity},
      {"missing", nlohmann::ordered_json(s.Missing)},
      {"duplicates", nlohmann::ordered_json(s.Duplicates)},
      {"backupExists", s.BackupExists},
  };
}

Result<ClientIniSettings> FromJSON(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return Error("client INI settings: expected an object");
  ClientIniSettings s;
  // Members that are absent or null keep the defaults of a fresh record.
  for (auto [member, field] : {std::pair{"available", &ClientIniSettings::Available},
                               std::pair{"backupExists", &ClientIniSettings::BackupExists}}) {
    const auto* v = FindMemberFold(json, member);
    if (v == nullptr || v->is_null()) continue;
    if (!v->is_boolean()) return expected(member, "a bool");
    s.*field = v->get<bool>();
  }
  if (const auto* v = FindMemberFold(json, "reason"); v != nullptr && !v->is_null()) {
    if (!v->is_string()) return expected("reason", "a string");
    s.Reason = v->get<std::string>();
  }
  for (const IntKey& key : kIntKeys) {
    const std::string_view member = key.member;
    const auto* v = FindMemberFold(json, member);
    if (v == nullptr || v->is_null()) continue;
    if (!v->is_number_integer()) return expected(member, "an integer");
    // An integer above INT64_MAX, such as 2^63, is stored unsigned and would wrap negative, so it
    // is rejected.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) {
      return expected(member, "an integer");
    }
    // No range check happens here; ranges apply only when ApplySettings writes a changed value.
    s.*key.field = v->get<std::int64_t>();
  }
  for (const FloatKey& key : kFloatKeys) {
    const std::string_view member = key.member;
    const auto* v = FindMemberFold(json, member);
    if (v == nullptr || v->is_null()) continue;
    // is_number also admits integers, so 1 is read as 1.0.
    if (!v->is_number()) return expected(member, "a number");
    s.*key.field = v->get<double>();
  }
  HERALD_TRY(decodeList(json, "missing", s.Missing));
  HERALD_TRY(decodeList(json, "duplicates", s.Duplicates));
  return s;
}

std::string LoadFailureReason(const Error& err) {
  // A missing file gets guidance instead of a system message.
  if (platform::IsNotExist(err)) {
    return "Run the game once so it creates eqclient.ini, then come back.";
  }
  // These two are sentences of their own.
  if (Is(err, ErrUnsupportedEncoding) || Is(err, ErrReparsePoint)) return err.Text();
  return "eqclient.ini could not be read: " + err.Text();
}

ClientIniSettings SettingsFromFile(const File& file, bool backupExists) {
  ClientIniSettings s;
  s.Available = true;
  s.Duplicates = file.Duplicates();
  s.BackupExists = backupExists;
  for (const IntKey& key : kIntKeys) {
    const auto text = file.Get(key.section, key.name);
    // An absent key and an unparsable value are treated alike: the field keeps its default and the
    // key's name goes into Missing.
    auto value = text ? ParseInt(*text) : Result<std::int64_t>(Error("absent"));
    if (value) {
      s.*key.field = *value;
    } else {
      s.Missing.emplace_back(key.name);
    }
  }
  for (const FloatKey& key : kFloatKeys) {
    const auto text = file.Get(key.section, key.name);
    auto value = text ? ParseFloat(*text) : Result<double>(Error("absent"));
    // A value that parses as infinity or NaN also counts as missing, matching applyFloatINI's
    // refusal to write one.
    if (value && std::isfinite(*value)) {
      s.*key.field = *value;
    } else {
      s.Missing.emplace_back(key.name);
    }
  }
  return s;
}

Status ApplySettings(File& file, const ClientIniSettings& settings) {
  const std::set<std::string> missing(settings.Missing.begin(), settings.Missing.end());
  for (const IntKey& key : kIntKeys) {
    // Keys are applied in table order, integers before floats. The first error ends the call, and
    // the Set calls already made on `file` stay in effect.
    HERALD_TRY(applyIntINI(file, missing, key, settings.*key.field));
  }
  for (const FloatKey& key : kFloatKeys) {
    HERALD_TRY(applyFloatINI(file, missing, key, settings.*key.field));
  }
  return Ok();
}

}  // namespace herald::ini
