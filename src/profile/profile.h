// Login profiles: the records the launcher stores encrypted (store.h) and
// what of them the interface may see. Read this first; keywrap.h and
// store.h hold the key wrapping and the encrypted files.
//
// A profile's password never leaves this module in the clear except in
// Profile::Password itself: every textual rendering of a Profile masks it,
// and the interface gets a ProfileView, which has no password.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "crypto/secret.h"

namespace herald::profile {

// Every integrity failure of the store on disk: wrong key, changed or cut
// data, a malformed document, a file without its partner.
inline const Sentinel ErrCorruptStore{"profile: corrupt store"};

// What leaves the store for the interface: a profile without its password.
struct ProfileView {
  std::string ID;
  std::string Label;
  std::string Account;
  std::string ServerSelect;
  bool HasPassword = false;

  bool operator==(const ProfileView&) const = default;
};

// {"id", "label", "account", "serverSelect", "hasPassword"} in this order.
nlohmann::ordered_json ToJSON(const ProfileView& view);

// One account profile. Password is empty when none is saved; its memory is
// wiped when released.
struct Profile {
  std::string ID;  // 32 lowercase hex digits (NewID)
  std::string Label;
  std::string Account;
  crypto::SecretString Password;
  std::string ServerSelect;

  ProfileView View() const;
  // The masked rendering: Profile{ID:"…" Label:"…" Account:"…"
  // Password:*** ServerSelect:"…"}, each value quoted and escaped. The
  // password never appears, whether it is set or not.
  std::string String() const;

  bool operator==(const Profile&) const = default;
};

// Writes Profile::String().
std::ostream& operator<<(std::ostream& out, const Profile& p);

// The stored document: its version (1 for every store this launcher
// creates; any stored value is kept) and the profiles in order.
struct Profiles {
  int Version = 1;
  // The profiles, in stored order. (The document's "profiles" member; a
  // member may not share the name of its type in C++, hence "List".)
  std::vector<Profile> List;

  // The first profile with this ID, or nullptr.
  Profile* Find(std::string_view id);
  const Profile* Find(std::string_view id) const;
  // Replaces the first profile with p's ID in place, or appends p.
  void Upsert(Profile p);
  // Deletes the first profile with this ID, keeping the order of the rest;
  // whether one was deleted.
  bool Remove(std::string_view id);
};

// A new profile ID: 16 random bytes as 32 lowercase hex digits.
Result<std::string> NewID();

// Checks a label or account text: after trimming white space at both ends it
// must be at least `min` and at most `max` bytes long (UTF-8 bytes, not
// characters) and may hold no control character (U+0000-U+001F,
// U+007F-U+009F). Errors, checked in this order:
// "<name> must not be empty." (or "must be at least <min> characters."),
// tooLong's and controlCharacters'. `name` is the field as the form labels it
// ("Label"): the page places a refusal under the field it starts with.
Status validateTextField(std::string_view name, std::string_view value, std::size_t min,
                         std::size_t max);
// "<name> must be at most <max> characters (...)."
Error tooLong(std::string_view name, std::size_t max);
// "<name> must not contain tabs, line breaks or other control characters."
Error controlCharacters(std::string_view name);

// Whether `text` holds a control character (U+0000-U+001F, U+007F-U+009F);
// bytes that are not valid UTF-8 are not control characters.
bool containsControlCharacter(std::string_view text);

}  // namespace herald::profile

// Formatting a Profile with any text options ("{}", "{:>80}", "{:.10}"...)
// formats the masked String(), never the
// password.
template <>
struct fmt::formatter<herald::profile::Profile> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const herald::profile::Profile& p, FormatContext& ctx) const {
    const std::string text = p.String();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
