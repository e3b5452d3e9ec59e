#include "profile/store.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "crypto/aes_gcm.h"
#include "crypto/random.h"
#include "logging/logging.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "profile/document.h"
#include "profile/seal.h"

namespace herald::profile {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = crypto::kAesGcmKeySize;

// Whether `path` exists; a check that fails for another reason than the
// file's absence is returned as it is.
Result<bool> fileExists(const fs::path& path) {
  auto info = platform::Stat(path);
  if (info) return true;
  if (platform::IsNotExist(info.error())) return false;
  return info.error();
}

struct Presence {
  bool key = false;
  bool enc = false;
};

Result<Presence> presence(const fs::path& key, const fs::path& enc) {
  HERALD_ASSIGN_OR_RETURN(bool hasKey, fileExists(key));
  HERALD_ASSIGN_OR_RETURN(bool hasEnc, fileExists(enc));
  if (hasKey != hasEnc) return ErrCorruptStore;
  return Presence{hasKey, hasEnc};
}

Status writeFile(std::string_view context, const fs::path& path, std::string_view data) {
  if (auto st = platform::WriteFileAtomic(path, data); !st) return Error::Wrap(context, st.error());
  return Ok();
}

Status makeDir(const fs::path& dir) {
  if (auto st = platform::MakeDirs(dir, 0700); !st) {
    return Error::Wrap("profile: create dir", st.error());
  }
  return Ok();
}

// Encodes and seals `document` and writes profiles.enc.
Status writeDocument(const fs::path& enc, std::string_view key, const Profiles& document) {
  HERALD_ASSIGN_OR_RETURN(crypto::SecretString plain, detail::EncodeDocument(document));
  HERALD_ASSIGN_OR_RETURN(std::string sealed, detail::encrypt(key, plain));
  return writeFile("profile: write enc file", enc, sealed);
}

}  // namespace

Store::Store(fs::path dir, std::shared_ptr<KeyWrapper> wrapper)
    : dir_(std::move(dir)), wrapper_(std::move(wrapper)) {}

Status Store::defaultRemove(const fs::path& path) { return platform::Remove(path); }

fs::path Store::keyPath() const { return dir_ / kKeyFileName; }
fs::path Store::encPath() const { return dir_ / kEncFileName; }

Result<Profiles> Store::Load() {
  std::lock_guard lock(mu_);
  return load();
}

Status Store::Modify(const ChangeFunc& change) {
  std::lock_guard lock(mu_);
  HERALD_ASSIGN_OR_RETURN(Profiles document, load());
  HERALD_TRY(change(document));
  return save(document);
}

Status Store::Save(const Profiles& document) {
  std::lock_guard lock(mu_);
  return save(document);
}

Status Store::Reset(const RemoveFunc& remove) {
  std::lock_guard lock(mu_);
  crypto::SecretString wrapped;
  if (auto data = platform::ReadFile(keyPath())) {
    wrapped.assign(*data);
    crypto::WipeString(*data);
  }
  for (const fs::path& path : {keyPath(), encPath()}) {
    if (auto st = remove(path); !st && !platform::IsNotExist(st.error())) return st.error();
  }
  // The old key is of no use to anyone now: it leaves the keyring too.
  if (auto forgot = wrapper_->Forget(wrapped); !forgot) {
    logging::Printf("profile: the old key stays in the keyring: {}", forgot.error().Text());
  }
  HERALD_TRY(load());
  return Ok();
}

void Store::dropStaleTemps() {
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathText(it->path().filename());
    for (std::string_view file : {kKeyFileName, kEncFileName}) {
      if (platform::IsTempNameOf(name, file)) (void)platform::Remove(it->path());
    }
  }
}

Result<Profiles> Store::load() {
  // A save that a kill interrupted leaves its temporary file: the first look
  // at the folder clears what no save of this process is writing.
  if (!tempsChecked_) {
    tempsChecked_ = true;
    dropStaleTemps();
  }
  HERALD_ASSIGN_OR_RETURN(Presence files, presence(keyPath(), encPath()));
  if (!files.key) {
    Profiles empty;
    HERALD_TRY(makeDir(dir_));
    HERALD_TRY(writeNew(empty));
    return empty;
  }
  HERALD_ASSIGN_OR_RETURN(crypto::SecretString key, readKey());
  auto sealed = platform::ReadFile(encPath());
  if (!sealed) return Error::Wrap("profile: read enc file", sealed.error());
  auto plain = detail::decrypt(key, *sealed);
  if (!plain) return ErrCorruptStore;
  auto document = detail::DecodeDocument(*plain);
  if (!document) return ErrCorruptStore;
  return document;
}

Status Store::save(const Profiles& document) {
  HERALD_ASSIGN_OR_RETURN(Presence files, presence(keyPath(), encPath()));
  HERALD_TRY(makeDir(dir_));
  if (!files.key) return writeNew(document);
  HERALD_ASSIGN_OR_RETURN(crypto::SecretString key, readKey());
  return writeDocument(encPath(), key, document);
}

// A new store: a new key in profiles.key and `document` in profiles.enc.
// When the document cannot be written the key file goes again, so that no
// half store is left that every later load would call corrupt.
Status Store::writeNew(const Profiles& document) {
  HERALD_ASSIGN_OR_RETURN(crypto::SecretString key, newKey());
  if (auto st = writeDocument(encPath(), key, document); !st) {
    (void)platform::Remove(keyPath());
    return st.error();
  }
  return Ok();
}

// Draws a data key, wraps it and writes profiles.key.
Result<crypto::SecretString> Store::newKey() {
  // The random source cannot fail (libgcrypt ends the process rather than
  // hand out weak bytes), so "profile: generate key" has no cause to report.
  crypto::SecretString key = crypto::RandomSecret(kKeySize);
  auto wrapped = wrapper_->Wrap(key);
  if (!wrapped) return Error::Wrap("profile: wrap key", wrapped.error());
  HERALD_TRY(writeFile("profile: write key file", keyPath(), *wrapped));
  return key;
}

Result<crypto::SecretString> Store::readKey() {
  auto data = platform::ReadFile(keyPath());
  if (!data) return Error::Wrap("profile: read key file", data.error());
  crypto::SecretString wrapped(*data);
  crypto::WipeString(*data);
  return unwrapKey(wrapped);
}

Result<crypto::SecretString> Store::unwrapKey(std::string_view wrapped) {
  auto key = wrapper_->Unwrap(wrapped);
  if (!key) {
    if (Is(key.error(), ErrKeyUnavailable)) return Error::Wrap("profile: unwrap key", key.error());
    return Error::Wrapping(
        fmt::format("{}: unwrap key: {}", ErrCorruptStore.text, key.error().Text()),
        {ErrCorruptStore});
  }
  if (key->size() != kKeySize) return ErrCorruptStore;
  return key;
}

}  // namespace herald::profile
