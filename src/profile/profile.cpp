/*
 * Renders profiles for the interface and for logs, edits the ordered profile list by ID, and
 * checks label and account text. View and ToJSON carry everything but the password, which they
 * reduce to a HasPassword flag, and String masks it. Find, Upsert and Remove match the ID exactly
 * and act on the first match only, so they never reach a later duplicate.
 */
#include "profile/profile.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "crypto/random.h"

namespace herald::profile {

nlohmann::ordered_json ToJSON(const ProfileView& view) {
  return {
      {"id", view.ID},
      {"label", view.Label},
      {"account", view.Account},
      {"serverSelect", view.ServerSelect},
      {"hasPassword", view.HasPassword},
  };
}

ProfileView Profile::View() const {
  return {.ID = ID,
          .Label = Label,
          .Account = Account,
          .ServerSelect = ServerSelect,
          .HasPassword = !Password.empty()};
}

std::string Profile::String() const {
  return fmt::format("Profile{{ID:{} Label:{} Account:{} Password:*** ServerSelect:{}}}", Quote(ID),
                     Quote(Label), Quote(Account), Quote(ServerSelect));
}

std::ostream& operator<<(std::ostream& out, const Profile& p) { return out << p.String(); }

Profile* Profiles::Find(std::string_view id) {
  auto it = std::find_if(List.begin(), List.end(), [&](const Profile& p) { return p.ID == id; });
  return it == List.end() ? nullptr : &*it;
}

const Profile* Profiles::Find(std::string_view id) const {
  // The const overload reuses the mutable search. The cast only shares the code, since Find writes
  // nothing through it.
  return const_cast<Profiles*>(this)->Find(id);
}

void Profiles::Upsert(Profile p) {
  // A replaced entry keeps its place in the list, and only an unknown ID goes to the end.
  if (Profile* existing = Find(p.ID)) {
    *existing = std::move(p);
  } else {
    List.push_back(std::move(p));
  }
}

bool Profiles::Remove(std::string_view id) {
  auto it = std::find_if(List.begin(), List.end(), [&](const Profile& p) { return p.ID == id; });
  if (it == List.end()) return false;
  List.erase(it);
  return true;
}

Result<std::string> NewID() {
  // The random source cannot fail: libgcrypt ends the process rather than
  // hand out weak bytes. The Result leaves room for a source that can.
  return crypto::RandomHex(16);
}

bool containsControlCharacter(std::string_view text) {
  // The loop advances by each decoded sequence's size, so a multi-byte character is judged once as
  // a whole. Invalid sequences are stepped over and not reported.
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    pos += d.size;
    if (!d.valid) continue;
    // This covers C0 controls, DEL and the C1 range, so a tab (0x09) and U+0085 both count.
    if (d.rune <= 0x1F || (d.rune >= 0x7F && d.rune <= 0x9F)) return true;
  }
  return false;
}

Status validateTextField(std::string_view name, std::string_view value, std::size_t min,
                         std::size_t max) {
  const std::string_view trimmed = TrimSpace(value);
  // Lengths are bytes after trimming. With min 3, "  ab " trims to 2 bytes and fails with "Label
  // must be at least 3 characters."
  if (trimmed.size() < min) {
    if (min <= 1) return Error(fmt::format("{} must not be empty.", name));
    return Error(fmt::format("{} must be at least {} characters.", name, min));
  }
  if (trimmed.size() > max) return tooLong(name, max);
  if (containsControlCharacter(trimmed)) return controlCharacters(name);
  return Ok();
}

// The limits count bytes of UTF-8, which the sentence explains in words.
Error tooLong(std::string_view name, std::size_t max) {
  return Error(fmt::format(
      "{} must be at most {} characters (accented letters and symbols count as 2 or 3).", name,
      max));
}

Error controlCharacters(std::string_view name) {
  return Error(
      fmt::format("{} must not contain tabs, line breaks or other control characters.", name));
}

}  // namespace herald::profile
