// A remembered set of file hashes for one client folder, so that planning an
// unchanged folder reads no file contents.
//
// Each entry holds a file's SHA-256 together with the file's stamp (size,
// modification and change times in nanoseconds, device and file id). A
// lookup answers from the record only when the path and the whole stamp are
// unchanged; any difference means the file is read and hashed again. The
// record is a cache: a missing, unreadable, corrupt, foreign or outdated
// record file only costs time, never a wrong answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace herald::patch {

class HashRecord {
 public:
  using Clock = std::function<Time()>;

  // A disabled record: Hash always reads the file and Save writes nothing
  // (for callers without a data folder).
  HashRecord();
  ~HashRecord();
  HashRecord(HashRecord&&) noexcept;
  HashRecord& operator=(HashRecord&&) noexcept;

  // The record of the canonical client folder `root`, kept in folder `dir`
  // (the launcher's per-user data, e.g. <settings dir>/hashes) under a name
  // derived from the SHA-256 of the root's text, so several folders never
  // share a file. A missing, unreadable, oversized, corrupt or foreign record
  // file, or one of another version, gives an empty record. `now` is the wall
  // clock, replaced by tests.
  static HashRecord Load(std::filesystem::path dir, std::filesystem::path root,
                         Clock now = std::chrono::system_clock::now);

  // The lowercase hex SHA-256 of the file at `path`: taken from the record
  // when `path` lies inside the root, is a regular file and its stamp equals
  // the remembered one; otherwise read and hashed (crypto::SHA256File, whose
  // errors are returned as they are) and remembered when that is safe.
  // Thread-safe: any number of threads may call it at once; hashing happens
  // outside the lock.
  Result<std::string> Hash(const std::filesystem::path& path);

  // Writes the record file atomically (owner-only, its folder created 0700)
  // when the record changed since Load or the previous Save. Entries not
  // looked up since then are dropped, so the record holds only the files the
  // latest plan asked about. Callers log a failure and carry on.
  Status Save();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace herald::patch
