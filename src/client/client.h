// Client folder verification: whether a folder holds the supported RoF2 game
// client. Verification keeps no state, caches nothing and writes nothing; any
// number of threads may verify at once. The accepted digests are installed
// once by the process entry before anything verifies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/time.h"

namespace herald::client {

// A verified (or partly verified) client folder.
struct Info {
  std::string Root;      // the canonical folder; the given text when canonicalising failed
  std::string ExePath;   // Root joined with eqgame.exe
  bool PE32 = false;     // the image passed the PE32/i386 check and was parsed
  Time LinkTimestamp{};  // the PE link time stamp, read as unsigned seconds
  std::int64_t ExeSize = 0;
  std::string ExeSHA256;        // of the whole file, lowercase hex
  std::string ExeMaskedSHA256;  // see MaskedSHA256
  bool HasResources = false;
  // Evidence in the order found: "pe32-i386", "link-timestamp:<RFC 3339>",
  // "resources-dir" and, when the masked digest is accepted, "hash-allowlist".
  std::vector<std::string> Markers;
  std::string Verdict;  // "rof2" or "rof2-structural" on success, else empty
};

// The record as the interface receives it (members root, exePath, pe32,
// linkTimestamp, exeSize, exeSHA256, exeMaskedSHA256, hasResources, markers,
// verdict); an unset time stamp is "".
nlohmann::ordered_json ToJSON(const Info& info);

// A refusal, found with As<ErrUnsupportedClient>(err). Message is the sentence
// shown to the player as it is.
struct ErrUnsupportedClient {
  std::string Check;  // the short name of the failed check: "root", "eqgame.exe", ...
  std::string Message;

  // Message, or "unsupported client: <Check>" when Message is empty.
  std::string Text() const;
};

struct Verification {
  Info info;      // filled as far as verification got, also on failure
  Status status;  // an ErrUnsupportedClient for every refusal
};

// Verifies the client folder `root`: canonical folder, eqgame.exe a regular
// PE32/i386 image, a Resources directory, and the masked digest against
// AcceptedMaskedDigests (an empty list gives the structural verdict).
Verification Verify(std::string_view root);

// SHA-256 (64 lowercase hex digits) of the image with the large-address-aware
// flag cleared and the optional header's CheckSum zeroed, so that toggling the
// flag or rewriting the checksum leaves it unchanged. Errors: pe::Parse's, or
// "truncated PE characteristics" / "truncated PE optional header".
Result<std::string> MaskedSHA256(std::string_view image);

// The masked digests of the supported eqgame.exe builds, compared ignoring
// letter case. Empty until installed.
std::vector<std::string> AcceptedMaskedDigests();
// Called once by the process entry with the build's list.
void InstallAcceptedMaskedDigests(std::vector<std::string> digests);
// Replaces the installed list until ResetAcceptedMaskedDigestsForTesting. Tests only.
void SetAcceptedMaskedDigestsForTesting(std::vector<std::string> digests);
void ResetAcceptedMaskedDigestsForTesting();

}  // namespace herald::client
