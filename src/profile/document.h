// The JSON form of the profile document inside profiles.enc. Passwords are
// in it, so every intermediate text and tree lives in wiped memory.
#pragma once

#include <string_view>

#include "base/result.h"
#include "crypto/secret.h"
#include "profile/profile.h"

namespace herald::profile::detail {

// {"version":N,"profiles":[{"id","label","account","password",
// "serverSelect"}...]}: compact UTF-8, members in this order, an empty
// array for no profiles. Error: "profile: marshal profiles: <cause>" (a text
// that is not valid UTF-8).
Result<crypto::SecretString> EncodeDocument(const Profiles& document);

// Reads a document leniently: member names match without regard to letter
// case, unknown members are ignored, a missing or null member keeps its
// default. Anything else that does not fit is an error (the caller treats
// the store as corrupt).
Result<Profiles> DecodeDocument(std::string_view text);

}  // namespace herald::profile::detail
