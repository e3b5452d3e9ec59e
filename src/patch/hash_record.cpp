#include "patch/hash_record.h"

#include <map>
#include <mutex>
#include <optional>

#include "base/strings.h"
#include "crypto/sha256.h"
#include "patch/hash_record_file.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::patch {
namespace {

namespace fs = std::filesystem;

// A record larger than this is not read (it would describe some 250,000
// files); the next save replaces it.
constexpr std::size_t kMaxRecordBytes = 64u << 20;

// Racy entries. File systems take a file's times from a clock that ticks
// coarsely (a few milliseconds; FAT keeps two seconds), so a write that
// lands in the same tick as an earlier one can leave size and times as they
// were while the content changed. A write that begins after `started` (taken
// before the first look at the file) stamps times no earlier than `started`
// minus one tick. A file is therefore remembered only when both its times
// lie more than kRacyMargin (longer than any tick) before `started`: every
// later write then moves a time. A fresh file is simply hashed again on the
// next lookup, until it has aged. Times from a server whose clock runs more
// than the margin behind ours defeat the rule; they are not expected for a
// game folder.
constexpr std::chrono::nanoseconds kRacyMargin = std::chrono::seconds(2);

bool settled(const platform::FileStamp& stamp, Time started) {
  const std::int64_t limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch() - kRacyMargin)
          .count();
  return stamp.mtimeNs < limit && stamp.ctimeNs < limit;
}

// The "/"-separated path of `path` inside `root`; nullopt for the root
// itself and for paths outside it, which are never remembered.
std::optional<std::string> keyFor(const fs::path& root, const fs::path& path) {
  const fs::path rel = CleanPath(path).lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  std::string key = PathText(rel);
  if constexpr (fs::path::preferred_separator != '/') {
    key = ReplaceAll(key, std::string(1, static_cast<char>(fs::path::preferred_separator)), "/");
  }
  return key;
}

}  // namespace

struct HashRecord::State {
  struct Slot {
    HashEntry entry;
    bool used = false;  // looked up since Load or the previous Save
  };

  fs::path file;
  fs::path root;
  std::string rootText;
  Clock now;

  std::mutex mu;
  std::map<std::string, Slot> slots;  // guarded by mu
  bool dirty = false;                 // guarded by mu: differs from the file

  // The remembered hash of `key` when its stamp is still `stamp`; a stale
  // entry is forgotten.
  std::optional<std::string> lookup(const std::string& key, const platform::FileStamp& stamp) {
    std::lock_guard lock(mu);
    auto it = slots.find(key);
    if (it == slots.end()) return std::nullopt;
    if (it->second.entry.stamp == stamp) {
      it->second.used = true;
      return it->second.entry.sha256;
    }
    slots.erase(it);
    dirty = true;
    return std::nullopt;
  }

  void remember(const std::string& key, HashEntry entry) {
    std::lock_guard lock(mu);
    slots[key] = Slot{std::move(entry), true};
    dirty = true;
  }

  // The document to write, or nullopt when the file is up to date. Drops
  // unused entries and starts the next round of use marks.
  std::optional<std::string> takeChanges() {
    std::lock_guard lock(mu);
    const auto dropped = std::erase_if(slots, [](const auto& kv) { return !kv.second.used; });
    if (!dirty && dropped == 0) return std::nullopt;
    HashEntries entries;
    for (auto& [key, slot] : slots) {
      entries.emplace(key, slot.entry);
      slot.used = false;
    }
    dirty = false;
    return EncodeHashRecord(rootText, entries);
  }
};

HashRecord::HashRecord() = default;
HashRecord::~HashRecord() = default;
HashRecord::HashRecord(HashRecord&&) noexcept = default;
HashRecord& HashRecord::operator=(HashRecord&&) noexcept = default;

HashRecord HashRecord::Load(fs::path dir, fs::path root, Clock now) {
  HashRecord record;
  if (dir.empty() || root.empty()) return record;
  auto state = std::make_unique<State>();
  state->rootText = PathText(root);
  state->file = dir / (crypto::Sha256Hex(state->rootText) + ".json");
  state->root = std::move(root);
  state->now = std::move(now);
  if (auto text = platform::ReadFileUpTo(state->file, kMaxRecordBytes);
      text && text->size() <= kMaxRecordBytes) {
    if (auto entries = DecodeHashRecord(*text, state->rootText)) {
      for (auto& [key, entry] : *entries) state->slots.emplace(key, State::Slot{std::move(entry)});
    }
  }
  record.state_ = std::move(state);
  return record;
}

Result<std::string> HashRecord::Hash(const fs::path& path) {
  if (!state_) return crypto::SHA256File(path);
  State& s = *state_;
  const auto key = keyFor(s.root, path);
  if (!key) return crypto::SHA256File(path);
  const Time started = s.now();
  const auto before = platform::StatFile(path);
  // Anything but a regular file is hashed as it is, never remembered; a
  // failure to look is left to the hashing to report.
  if (!before || !before->regular) return crypto::SHA256File(path);
  if (auto known = s.lookup(*key, *before)) return *known;
  HERALD_ASSIGN_OR_RETURN(std::string sha, crypto::SHA256File(path));
  const auto after = platform::StatFile(path);
  if (after && *after == *before && settled(*before, started)) {
    s.remember(*key, HashEntry{*before, sha});
  }
  return sha;
}

Status HashRecord::Save() {
  if (!state_) return Ok();
  State& s = *state_;
  const auto text = s.takeChanges();
  if (!text) return Ok();
  Status written = platform::MakeDirs(s.file.parent_path(), 0700);
  if (written) written = platform::WriteFileAtomic(s.file, *text, {}, 0600);
  if (!written) {
    std::lock_guard lock(s.mu);
    s.dirty = true;  // the next Save tries again
    return Error::Wrap("save hash record", written.error());
  }
  return Ok();
}

}  // namespace herald::patch
