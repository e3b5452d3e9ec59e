// The seven performance values of eqclient.ini that the interface edits: the
// record exchanged with it, reading the record from a loaded file and applying
// one onto it. Pure functions over a File; the caller loads and saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "ini/ini.h"

namespace herald::ini {

struct ClientIniSettings {
  bool Available = false;  // the file was read
  std::string Reason;      // why it is not available
  std::int64_t MaxFPS = 0;
  std::int64_t MaxBGFPS = 0;
  std::int64_t ClipPlane = 0;
  std::int64_t ActorClipPlane = 0;
  double SpellParticleDensity = 0;
  double EnvironmentParticleDensity = 0;
  double ActorParticleDensity = 0;
  // Keys absent or unreadable, named as the fields ("MaxFPS").
  std::vector<std::string> Missing;
  // Repeated keys of the file, "<section>.<key>" lower-cased.
  std::vector<std::string> Duplicates;
  bool BackupExists = false;  // eqclient.ini.herald-backup exists
};

// Members available, reason, maxFPS, maxBGFPS, clipPlane, actorClipPlane,
// spellParticleDensity, environmentParticleDensity, actorParticleDensity,
// missing, duplicates, backupExists, in this order; the lists are never null.
nlohmann::ordered_json ToJSON(const ClientIniSettings& settings);
// The record from the interface: member names match ignoring letter case,
// unknown and null members are ignored. Errors: "client INI settings: <member>:
// expected <type>".
Result<ClientIniSettings> FromJSON(const nlohmann::ordered_json& json);

inline constexpr const char* kClientIniName = "eqclient.ini";
inline constexpr const char* kReasonNoClientFolder = "Choose your client folder first.";

// The Reason shown when loading eqclient.ini failed with `err`.
std::string LoadFailureReason(const Error& err);

// The available record of a loaded file: its values (a key absent, not a
// number, or for the densities not finite, is listed in Missing and left 0),
// its duplicates, and `backupExists`.
ClientIniSettings SettingsFromFile(const File& file, bool backupExists);

// Writes the record's values into `file` in memory, in field order; the first
// error ends it, and the caller then saves nothing. Keys named in Missing, keys
// the file lacks and values equal to the file's are skipped, so a value's
// range is tested only when it would change the file. Errors: "<key> must be
// between <min> and <max>", "<key> must be a finite number between 0.0 and
// 1.0", "<key> must be between 0.0 and 1.0", and Set's.
Status ApplySettings(File& file, const ClientIniSettings& settings);

}  // namespace herald::ini
