#include "settings/store.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json_parse.h"
#include "base/strings.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/syserror.h"
#include "settings/decode.h"

namespace herald::settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "settings.json";
constexpr const char* kWindowMember = "window";

constexpr platform::AtomicWriteLabels kWriteLabels{
    .create = "create settings temp",
    .write = "write settings temp",
    .chmod = "chmod settings temp",
    .close = "close settings temp",
    .rename = "rename settings",
};

// Serialises every read-check-write of settings.json in this process, across
// all Store values.
std::mutex& fileLock() {
  static std::mutex mu;
  return mu;
}

// Two-space indentation; a text that is not valid UTF-8 (a folder name from a
// foreign file system) is refused rather than silently altered.
Result<std::string> encode(const nlohmann::ordered_json& doc) {
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error::Wrap("marshal settings", Error(JSONExceptionText(e)));
  }
}

// The same members ordered by name (byte order), values untouched.
nlohmann::ordered_json sortedMembers(const nlohmann::ordered_json& doc) {
  using Member = std::pair<std::string, const nlohmann::ordered_json*>;
  std::vector<Member> members;
  for (const auto& [name, value] : doc.items()) members.emplace_back(name, &value);
  std::ranges::sort(members, {}, &Member::first);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [name, value] : members) out[name] = *value;
  return out;
}

Status writeFile(const fs::path& baseDir, std::string_view bytes) {
  if (auto st = platform::MakeDirs(baseDir, 0700); !st) {
    return Error::Wrap("create settings dir", st.error());
  }
  return platform::WriteFileAtomic(baseDir / kFileName, bytes, kWriteLabels, 0600);
}

}  // namespace

LoadResult Store::Load() const {
  auto bytes = platform::ReadFile(baseDir_ / kFileName);
  if (!bytes) {
    if (platform::IsNotExist(bytes.error())) return {Settings{}, Ok()};
    return {Settings{}, Error::Wrap("read settings", bytes.error())};
  }
  auto object = detail::ParseObject(*bytes);
  if (!object) return {Normalize(Settings{}), object.error()};
  auto decoded = detail::DecodeSettings(*object);
  Status status = decoded.degraded ? Status(ErrDegraded) : Ok();
  return {Normalize(decoded.settings), std::move(status)};
}

Status Store::Save(const Settings& settings) const {
  std::lock_guard lock(fileLock());
  // An unreadable file may hold the player's hand edits: never replace it.
  if (auto current = Load(); !current.Usable()) return current.status.error();
  HERALD_ASSIGN_OR_RETURN(std::string bytes, encode(ToJSON(Normalize(settings))));
  return writeFile(baseDir_, bytes);
}

Status Store::SaveWindow(const std::optional<WindowState>& window) const {
  std::lock_guard lock(fileLock());
  // Every member other than "window" is written back as it was decoded, so
  // unknown members and values that do not decode survive for the player.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  if (auto bytes = platform::ReadFile(baseDir_ / kFileName); bytes) {
    auto parsed = detail::ParseObject(*bytes);
    if (!parsed) {
      return Error::Wrap("settings: refusing to overwrite unreadable settings.json",
                         parsed.error());
    }
    doc = std::move(*parsed);
  } else if (!platform::IsNotExist(bytes.error())) {
    return Error::Wrap("read settings", bytes.error());
  }
  if (window) {
    doc[kWindowMember] = ToJSON(*window);
  } else {
    doc.erase(kWindowMember);
  }
  HERALD_ASSIGN_OR_RETURN(std::string encoded, encode(sortedMembers(doc)));
  return writeFile(baseDir_, encoded);
}

Result<Store> NewStore() {
  std::string fromEnv(TrimSpace(platform::Getenv("HERALD_SETTINGS_DIR")));
  if (!fromEnv.empty()) {
    std::error_code ec;
    fs::path dir = fs::absolute(PathFromText(fromEnv), ec);
    if (ec) return Error::Wrap("HERALD_SETTINGS_DIR", Error::System(ec.message(), ec));
    return Store(std::move(dir));
  }
  HERALD_ASSIGN_OR_RETURN(fs::path configDir, platform::UserConfigDir());
  return Store(configDir / "TheGildedHerald");
}

}  // namespace herald::settings
