// The encrypted profile store: two files in one folder.
//
//   profiles.key  the 32-byte data key as the KeyWrapper wrapped it
//   profiles.enc  a 12-byte random nonce, the AES-256-GCM ciphertext of the
//                 JSON document (document.h) and the 16-byte tag
//
// Both files exist together or not at all; anything that does not open
// cleanly is a corrupt store (ErrCorruptStore, directly or wrapped) until
// Reset. Files are replaced atomically with mode 0600; the folder is made
// with mode 0700.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "profile/keywrap.h"
#include "profile/profile.h"

namespace herald::profile {

inline constexpr std::string_view kKeyFileName = "profiles.key";
inline constexpr std::string_view kEncFileName = "profiles.enc";

// One store per folder and process: each instance serialises its own Load,
// Modify, Save and Reset; nothing guards against a second process.
class Store {
 public:
  // Deletes one file by path; the file's absence is reported as the
  // system's "not found" error.
  using RemoveFunc = std::function<Status(const std::filesystem::path&)>;
  // Edits the loaded document in place; an error aborts the change.
  using ChangeFunc = std::function<Status(Profiles&)>;

  Store(std::filesystem::path dir, std::shared_ptr<KeyWrapper> wrapper);

  const std::filesystem::path& Dir() const { return dir_; }
  const std::shared_ptr<KeyWrapper>& Wrapper() const { return wrapper_; }

  // The stored document, passwords included. The first load of a folder
  // without either file creates an empty store (version 1) with a new key.
  // Errors: ErrCorruptStore (a partner file missing, a key that does not
  // unwrap to 32 bytes: "profile: corrupt store: unwrap key: <cause>", data
  // that does not decrypt or parse); "profile: read key file: <cause>",
  // "profile: read enc file: <cause>"; a file-system check's own error;
  // while creating, "profile: create dir: ...", "profile: generate key:
  // ...", "profile: wrap key: ...", "profile: write key file: ...",
  // "profile: write enc file: ..." (and then no file is left behind).
  // A wrapper's ErrKeyUnavailable reads "profile: unwrap key: <cause>".
  Result<Profiles> Load();

  // Loads, runs `change` on the document and saves it, all under the
  // store's lock, so concurrent modifications never lose one another.
  // Returns the load's, the change's or the save's error; nothing is written
  // when the load or the change fails.
  Status Modify(const ChangeFunc& change);

  // Replaces profiles.enc with `document` under the existing key (a new key
  // when neither file exists), with a fresh nonce. Errors: ErrCorruptStore
  // for a missing partner or a key that does not unwrap; the creation errors
  // of Load; "profile: marshal profiles: <cause>"; the cipher's errors.
  Status Save(const Profiles& document);

  // Deletes profiles.key, then profiles.enc (a missing file is fine; another
  // error stops the reset and is returned), asks the wrapper to forget the
  // old key (a failure is only logged), then loads, which creates a fresh,
  // empty store under a new key. Every saved profile is gone.
  Status Reset(const RemoveFunc& remove = defaultRemove);

 private:
  static Status defaultRemove(const std::filesystem::path& path);

  std::filesystem::path keyPath() const;
  std::filesystem::path encPath() const;
  Result<Profiles> load();
  Status save(const Profiles& document);
  Status writeNew(const Profiles& document);
  Result<crypto::SecretString> newKey();
  Result<crypto::SecretString> unwrapKey(std::string_view wrapped);
  Result<crypto::SecretString> readKey();
  void dropStaleTemps();

  std::filesystem::path dir_;
  std::shared_ptr<KeyWrapper> wrapper_;
  std::mutex mu_;
  bool tempsChecked_ = false;  // guarded by mu_
};

}  // namespace herald::profile
