// The settings file store: where the launcher's per-user files live and how
// settings.json is read leniently and replaced atomically.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "settings/settings.h"

namespace herald::settings {

// The outcome of Store::Load: the record and the load's status beside it.
// The status is success, ErrDegraded (the record is complete, with defaults
// for the members that did not decode) or a hard error (the file is unreadable
// or not a JSON object; the record is then the normalised defaults).
struct LoadResult {
  Settings settings;
  Status status;

  // True for success and for ErrDegraded: the record may be used and saved.
  bool Usable() const { return status.has_value() || Is(status.error(), ErrDegraded); }
};

// Reads and writes settings.json in one per-user base directory. Copies share
// the process-wide file lock, so any number of stores may exist; every method
// may be called from any thread.
class Store {
 public:
  // A store rooted at `baseDir` (used as given).
  explicit Store(std::filesystem::path baseDir) : baseDir_(std::move(baseDir)) {}

  // The per-user directory that also holds the support log, profiles,
  // manifest copies and update staging.
  const std::filesystem::path& BaseDir() const { return baseDir_; }

  // Reads settings.json. A missing file gives the defaults and no error; a
  // read failure "read settings: %w"; a document that is not a JSON object the
  // normalised defaults and the decoder's error. Members that do not decode
  // keep their defaults and mark the load ErrDegraded. Takes no lock.
  LoadResult Load() const;

  // Normalises `settings` and replaces the whole file with it. Refuses with
  // the load's error, writing nothing, while the current file is unreadable
  // or not a JSON object. Errors: "create settings dir: %w",
  // "marshal settings: %w" and the atomic-write steps ("create settings temp",
  // "write settings temp", "chmod settings temp", "close settings temp",
  // "rename settings").
  Status Save(const Settings& settings) const;

  // Replaces only the "window" member (removes it for nullopt), keeping every
  // other member and value of the file exactly as decoded; members come out
  // sorted by name. The window is not normalised here but on the next Load.
  // Refuses an unreadable file with
  // "settings: refusing to overwrite unreadable settings.json: %w".
  Status SaveWindow(const std::optional<WindowState>& window) const;

 private:
  std::filesystem::path baseDir_;
};

// The store for this user: $HERALD_SETTINGS_DIR trimmed and made absolute, or
// "TheGildedHerald" in the user's configuration folder. Errors: the variable's
// absolute form fails ("HERALD_SETTINGS_DIR: %w"), or the configuration folder
// cannot be found (that error unchanged).
Result<Store> NewStore();

}  // namespace herald::settings
