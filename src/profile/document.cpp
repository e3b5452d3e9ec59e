/*
 * Turns the profile list into JSON and back, using a tree type whose strings and nodes live in
 * wiped memory, so passwords never sit in plain heap memory. Encoding builds an ordered tree and
 * dumps it. Decoding checks the nesting depth, parses, and then reads each member through
 * case-insensitive lookups, where a missing or null member keeps its default.
 */
#include "profile/document.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_lenient.h"
#include "base/json_parse.h"

namespace herald::profile::detail {
namespace {

// A JSON tree whose nodes, containers and strings are all wiped when freed.
using SecretJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, crypto::WipingString, bool,
                         std::int64_t, std::uint64_t, double, crypto::WipingAllocator>;

// The value is wrapped in a WipingString, so its copy inside the tree is wiped when freed.
SecretJson text(std::string_view s) { return SecretJson(crypto::WipingString(s)); }

// A missing or null member leaves `out` untouched. A member of any other type fails with "<name>
// is not a string".
Status member(const SecretJson& object, std::string_view name, std::string& out) {
  const SecretJson* v = FindMemberFold(object, name);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_string()) return Error(std::string(name) + " is not a string");
  const auto& s = v->get_ref<const crypto::WipingString&>();
  out.assign(s.data(), s.size());
  return Ok();
}

Status decodeProfile(const SecretJson& object, Profile& p) {
  if (!object.is_object()) return Error("profile entry is not an object");
  HERALD_TRY(member(object, "id", p.ID));
  HERALD_TRY(member(object, "label", p.Label));
  HERALD_TRY(member(object, "account", p.Account));
  HERALD_TRY(member(object, "serverSelect", p.ServerSelect));
  // The password is read separately so it goes straight into a SecretString and is never copied
  // into a plain std::string.
  const SecretJson* password = FindMemberFold(object, "password");
  if (password != nullptr && !password->is_null()) {
    if (!password->is_string()) return Error("password is not a string");
    p.Password = crypto::SecretString(password->get_ref<const crypto::WipingString&>());
  }
  return Ok();
}

}  // namespace

Result<crypto::SecretString> EncodeDocument(const Profiles& document) {
  SecretJson list = SecretJson::array();
  for (const Profile& p : document.List) {
    SecretJson entry = SecretJson::object();
    entry["id"] = text(p.ID);
    entry["label"] = text(p.Label);
    entry["account"] = text(p.Account);
    entry["password"] = SecretJson(static_cast<const crypto::WipingString&>(p.Password));
    entry["serverSelect"] = text(p.ServerSelect);
    list.push_back(std::move(entry));
  }
  SecretJson root = SecretJson::object();
  root["version"] = document.Version;
  root["profiles"] = std::move(list);
  try {
    // nlohmann's dump throws type_error when a string is not valid UTF-8, and that exception ends
    // up here.
    return crypto::SecretString(root.dump());
  } catch (const nlohmann::json::exception& e) {
    return Error("profile: marshal profiles: " + JSONExceptionText(e));
  }
}

Result<Profiles> DecodeDocument(std::string_view text) {
  // A text nested deeper than kMaxJSONDepth is refused before any tree is built.
  if (JSONNestingDepth(text) > kMaxJSONDepth) return Error("document nested too deeply");
  SecretJson root;
  try {
    root = SecretJson::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error(JSONExceptionText(e));
  }
  if (!root.is_object()) return Error("document is not an object");
  Profiles document;
  // An explicit null also leaves the version at 0.
  document.Version = 0;  // a document without a version reads as version 0
  if (const SecretJson* version = FindMemberFold(root, "version");
      version != nullptr && !version->is_null()) {
    auto n = IntClamped(*version);
    // A version that IntClamped cannot read as an integer (a string, a fraction, a boolean) fails
    // the whole document.
    if (!n) return Error("version is not an integer");
    document.Version = *n;
  }
  if (const SecretJson* list = FindMemberFold(root, "profiles");
      list != nullptr && !list->is_null()) {
    if (!list->is_array()) return Error("profiles is not an array");
    document.List.reserve(list->size());
    for (const SecretJson& entry : *list) {
      Profile p;
      // One bad entry fails the whole document rather than being skipped. Entries keep their
      // order, and duplicate ids are kept as they are.
      HERALD_TRY(decodeProfile(entry, p));
      document.List.push_back(std::move(p));
    }
  }
  return document;
}

}  // namespace herald::profile::detail
