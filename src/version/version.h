// Launcher version numbers: parsing and ordering.
//
// Text form: an optional "v" or "V", three dot-separated decimal integers,
// then optionally "-" and a pre-release of dot-separated identifiers. There is
// no build-metadata part. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::version {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string prerelease;  // empty for a release
};

// Parses `text` (surrounding white space ignored). Errors: "version: empty",
// "version: invalid format %q", "version: invalid major|minor|patch in %q",
// quoting the caller's untrimmed text.
Result<Version> Parse(std::string_view text);

// -1, 0 or 1 as `a` orders before, equal to or after `b`. A release orders
// after its pre-releases; pre-release identifiers compare numerically when
// both are numbers, a number before a word, words byte-wise, and a shorter
// list of otherwise equal identifiers first.
int Compare(const Version& a, const Version& b);

// Whether `text`, trimmed of surrounding white space, is "dev" (the stamp of a
// development build).
bool IsDev(std::string_view text);

}  // namespace herald::version
