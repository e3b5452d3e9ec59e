// The profile operations bound to the interface: passwords go in and never
// come out; every answer is a ProfileView.
#include <fmt/format.h>

#include "app/app.h"
#include "base/strings.h"
#include "logging/logging.h"

namespace herald::app {
namespace {

// A corrupt store reads as the sentence the interface recognises, followed by
// the store's own error; a key out of reach as the sentence asking for a
// retry (its cause goes to the support log).
Error wrapCorrupt(const Error& err) {
  // An unavailable key is shown only as the retry sentence; the underlying error stays in the wrap
  // chain and goes to the log.
  if (Is(err, profile::ErrKeyUnavailable)) {
    logging::Printf("profile: store unavailable: {}", err.Text());
    return Error::Wrapping(std::string(errProfileStoreUnavailable.text),
                           {Error(errProfileStoreUnavailable), err});
  }
  // Errors other than these two pass through unchanged.
  if (!Is(err, profile::ErrCorruptStore)) return err;
  // The text becomes "<corrupt sentence>: <store error>", and both the sentinel and the original
  // error remain matchable with Is.
  return Error::Wrapping(fmt::format("{}: {}", errProfileStoreCorrupt.text, err.Text()),
                         {Error(errProfileStoreCorrupt), err});
}

// A successful status passes through; a failed one is wrapped like an error.
Status wrapCorrupt(const Status& st) { return st ? st : Status(wrapCorrupt(st.error())); }

// Limits that keep one request from filling the store: a login server name
// and a password far longer than any real one, and a number of profiles far
// above what anyone plays.
constexpr std::size_t kMaxServerSelect = 256;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxProfiles = 100;

// Label and account are checked with bounds 1–40 and 1–64; the server select is measured after
// trimming, so surrounding spaces do not count; the password has no lower bound, because
// UpdateProfile reads an empty one as "keep the stored password".
Status checkFields(std::string_view label, std::string_view account, std::string_view serverSelect,
                   std::string_view password) {
  // The names are the form's labels: the page places each refusal under the
  // field its sentence starts with.
  HERALD_TRY(profile::validateTextField("Label", label, 1, 40));
  HERALD_TRY(profile::validateTextField("Account", account, 1, 64));
  // Example: 300 characters of server select are refused, while 256 characters padded with spaces
  // pass.
  if (TrimSpace(serverSelect).size() > kMaxServerSelect) {
    return profile::tooLong("Server select", kMaxServerSelect);
  }
  if (profile::containsControlCharacter(serverSelect)) {
    return profile::controlCharacters("Server select");
  }
  // The password is measured untrimmed, matching how AddProfile stores it without TrimSpace.
  if (password.size() > kMaxPassword) return profile::tooLong("Password", kMaxPassword);
  return Ok();
}

const Sentinel errProfileNotFound{"That profile no longer exists."};

}  // namespace

// Builds the store lazily, exactly once even under concurrent first calls; it lives in
// profileDir_, or in the settings base directory when that is empty, with the injected key wrapper
// or the default one.
profile::Store& App::profileStore() {
  std::call_once(profileStoreOnce_, [this] {
    std::filesystem::path dir = profileDir_;
    if (dir.empty() && settings_) dir = settings_->BaseDir();
    profileStore_ = std::make_unique<profile::Store>(
        dir, keyWrapper_ ? keyWrapper_ : profile::DefaultKeyWrapper());
  });
  return *profileStore_;
}

// Wraps load failures so every caller receives the corrupt or unavailable sentence the interface
// recognises.
Result<profile::Profiles> App::loadProfilesDocument() {
  auto loaded = profileStore().Load();
  if (!loaded) return wrapCorrupt(loaded.error());
  return loaded;
}

// Only views are returned, so stored passwords never reach the interface.
Result<std::vector<profile::ProfileView>> App::ListProfiles() {
  HERALD_ASSIGN_OR_RETURN(const profile::Profiles doc, loadProfilesDocument());
  std::vector<profile::ProfileView> views;
  for (const profile::Profile& p : doc.List) views.push_back(p.View());
  return views;
}

// Fields are validated before an id is drawn. The profile limit is checked inside Modify, so it
// counts against the document as stored at that moment.
Result<profile::ProfileView> App::AddProfile(const std::string& label, const std::string& account,
                                             const std::string& password,
                                             const std::string& serverSelect) {
  HERALD_TRY(checkFields(label, account, serverSelect, password));
  HERALD_ASSIGN_OR_RETURN(const std::string id, profile::NewID());
  profile::Profile added{.ID = id,
                         .Label = std::string(TrimSpace(label)),
                         .Account = std::string(TrimSpace(account)),
                         .Password = crypto::SecretString(password),
                         .ServerSelect = std::string(TrimSpace(serverSelect))};
  // The view is taken before the profile is moved into the store.
  const profile::ProfileView view = added.View();
  HERALD_TRY(wrapCorrupt(profileStore().Modify([&added](profile::Profiles& doc) -> Status {
    // Example: with 100 profiles stored, adding a 101st is refused and the document is left
    // unchanged.
    if (doc.List.size() >= kMaxProfiles) {
      return Error(fmt::format(
          "You have {} profiles, the most the launcher keeps. Delete one to add another.",
          kMaxProfiles));
    }
    doc.Upsert(std::move(added));
    return Ok();
  })));
  emit("profiles:updated");
  return view;
}

// Password precedence: clearPassword empties it, otherwise a non-empty password replaces it, and
// an empty one keeps the stored password. The view is filled inside Modify and returned only when
// the store accepts the change.
Result<profile::ProfileView> App::UpdateProfile(const std::string& id, const std::string& label,
                                                const std::string& account,
                                                const std::string& password,
                                                const std::string& serverSelect,
                                                bool clearPassword) {
  HERALD_TRY(checkFields(label, account, serverSelect, password));
  profile::ProfileView view;
  HERALD_TRY(wrapCorrupt(profileStore().Modify([&](profile::Profiles& doc) -> Status {
    // A missing id gives errProfileNotFound, which wrapCorrupt passes through unchanged.
    profile::Profile* stored = doc.Find(id);
    if (stored == nullptr) return errProfileNotFound;
    profile::Profile updated{.ID = id,
                             .Label = std::string(TrimSpace(label)),
                             .Account = std::string(TrimSpace(account)),
                             .Password = stored->Password,
                             .ServerSelect = std::string(TrimSpace(serverSelect))};
    if (clearPassword) {
      updated.Password = crypto::SecretString();
    } else if (!password.empty()) {
      updated.Password = crypto::SecretString(password);
    }
    view = updated.View();
    *stored = std::move(updated);
    return Ok();
  })));
  emit("profiles:updated");
  return view;
}

// Removes the profile, then clears the active choice if it named that profile; a failure to load
// or save settings at that step is ignored.
Status App::DeleteProfile(const std::string& id) {
  HERALD_TRY(wrapCorrupt(profileStore().Modify([&id](profile::Profiles& doc) -> Status {
    return doc.Remove(id) ? Ok() : Status(Error(errProfileNotFound));
  })));
  {
    // The delete itself succeeded: failing to clear the choice changes nothing.
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    // Only a fully successful load is acted on; a degraded load leaves the choice untouched.
    if (loaded.status && loaded.settings.ActiveProfileID == id) {
      loaded.settings.ActiveProfileID.clear();
      (void)settings_->Save(loaded.settings);
    }
  }
  emit("profiles:updated");
  return Ok();
}

// The id is trimmed first; an empty id clears the choice without a lookup, while a non-empty one
// must name a stored profile.
Status App::SetActiveProfile(const std::string& rawID) {
  const std::string id(TrimSpace(rawID));
  HERALD_ASSIGN_OR_RETURN(const profile::Profiles doc, loadProfilesDocument());
  if (!id.empty() && doc.Find(id) == nullptr) return errProfileNotFound;
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.status) return loaded.status.error();
    loaded.settings.ActiveProfileID = id;
    HERALD_TRY(settings_->Save(loaded.settings));
  }
  emit("profiles:updated");
  return Ok();
}

// Returns an empty view with false when no profile is chosen or the chosen one is gone; the stale
// choice is not cleared here.
Result<std::pair<profile::ProfileView, bool>> App::GetActiveProfile() {
  HERALD_ASSIGN_OR_RETURN(const profile::Profiles doc, loadProfilesDocument());
  std::string active;
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.status) return loaded.status.error();
    active = loaded.settings.ActiveProfileID;
  }
  const profile::Profile* p = active.empty() ? nullptr : doc.Find(active);
  if (p == nullptr) return std::pair{profile::ProfileView{}, false};
  return std::pair{p->View(), true};
}

// Once the store is reset, the active choice is cleared even when settings load as degraded; any
// other load failure returns after the store has already been reset.
Status App::ResetProfileStore() {
  HERALD_TRY(profileRemove_ ? profileStore().Reset(profileRemove_) : profileStore().Reset());
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.status && !Is(loaded.status.error(), settings::ErrDegraded)) {
      return loaded.status.error();
    }
    loaded.settings.ActiveProfileID.clear();
    HERALD_TRY(settings_->Save(loaded.settings));
  }
  emit("profiles:updated");
  return Ok();
}

}  // namespace herald::app
