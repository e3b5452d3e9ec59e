/*
 * Parses version text into three unsigned 64-bit numbers plus a pre-release string, and orders
 * parsed versions. Parse trims white space and one leading v, splits off the pre-release at the
 * first dash, and needs exactly three dot-separated numeric parts. Compare checks major, minor and
 * patch in turn. Only on a tie does it compare pre-releases, identifier by identifier.
 */
#include "version/version.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::version {
namespace {

// A decimal integer with an optional "+" sign and leading zeros, within the
// 64-bit unsigned range.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The bound is checked before multiplying: value * 10 + digit fits only while value <=
    // (UINT64_MAX - digit) / 10, so 18446744073709551616 returns nullopt instead of wrapping.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// At least one part comes back; empty text or doubled dots give empty parts ("1..2" gives "1", ""
// and "2"), which parseNumber rejects.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

int sign(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compareIdentifier(std::string_view a, std::string_view b) {
  auto na = parseNumber(a);
  auto nb = parseNumber(b);
  // A numeric identifier orders before a word; "+5" counts as numeric because parseNumber accepts
  // the sign.
  if (na && nb) return sign(*na, *nb);
  if (na) return -1;
  if (nb) return 1;
  return sign(a.compare(b), 0);
}

int comparePrerelease(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;  // a release orders after its pre-releases
  if (b.empty()) return -1;
  auto pa = splitDots(a);
  auto pb = splitDots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (int c = compareIdentifier(pa[i], pb[i]); c != 0) return c;
  }
  return sign(pa.size(), pb.size());
}

}  // namespace

Result<Version> Parse(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (s.empty()) return Error("version: empty");
  if (s.starts_with('v') || s.starts_with('V')) s.remove_prefix(1);

  Version v;
  std::string_view core = s;
  // Only the first dash splits, so "1.2.3-rc-1" keeps the pre-release "rc-1".
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    v.prerelease = std::string(s.substr(dash + 1));
  }
  auto parts = splitDots(core);
  if (parts.size() != 3) return Error(fmt::format("version: invalid format {}", Quote(text)));

  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parseNumber(parts[i]);
    if (!n) return Error(fmt::format("version: invalid {} in {}", names[i], Quote(text)));
    *fields[i] = *n;
  }
  return v;
}

int Compare(const Version& a, const Version& b) {
  if (int c = sign(a.major, b.major); c != 0) return c;
  if (int c = sign(a.minor, b.minor); c != 0) return c;
  if (int c = sign(a.patch, b.patch); c != 0) return c;
  return comparePrerelease(a.prerelease, b.prerelease);
}

bool IsDev(std::string_view text) { return TrimSpace(text) == "dev"; }

}  // namespace herald::version
