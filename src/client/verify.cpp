// Verify: the checks of a client folder, in order, each refusal with the
// sentence the player sees.
#include <fmt/format.h>

#include <chrono>

#include "base/strings.h"
#include "client/canonical_root.h"
#include "client/client.h"
#include "crypto/sha256.h"
#include "pe/pe.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/syserror.h"

namespace herald::client {
namespace {

// Both names are joined to the canonical root, never to the text the player typed.
constexpr std::string_view kExeName = "eqgame.exe";
constexpr std::string_view kResourcesName = "Resources";

// Each refusal carries the ErrUnsupportedClient as the error's detail and its Text() as the
// message, so callers can show the sentence or recover Check with As.
Status refuse(std::string check, std::string message) {
  ErrUnsupportedClient refusal{std::move(check), std::move(message)};
  return Error(refusal.Text()).WithDetail(std::move(refusal));
}

// A folder typed or picked by the player, judged before anything is read:
// a relative path would be taken from wherever the launcher happens to run.
Status checkRootText(std::string_view rootText) {
  // Whitespace-only text counts as empty.
  if (TrimSpace(rootText).empty()) {
    return refuse("root", "Choose the folder your EverQuest client is installed in.");
  }
  // Judged on the raw text, before canonicalisation could turn a relative path into an absolute
  // one.
  if (!PathFromText(rootText).is_absolute()) {
    return refuse("root", fmt::format("Type the folder's full path, for example {}.",
                                      platform::ExampleClientFolder()));
  }
  return Ok();
}

// The sentence for a folder that cannot be used, with the system's text as
// the detail behind it.
Status rootRefusal(const Error& err) {
  std::string sentence;
  // The branches are tried in order; the last one appends the system text, so an unexpected
  // failure still tells the player something.
  if (platform::IsNotExist(err)) {
    sentence = "That folder does not exist.";
  } else if (Is(err, platform::ErrNotAFolder)) {
    sentence = "Choose a folder, not a file.";
  } else if (platform::IsPermission(err)) {
    sentence = "The launcher is not allowed to open that folder.";
  } else {
    sentence = "That folder cannot be opened: " + err.Text();
  }
  return refuse("root", std::move(sentence));
}

Status invalidImage(const Error& err) {
  return refuse("pe", "eqgame.exe is not a valid PE image: " + err.Text());
}

// Steps 2 to 8: eqgame.exe is a regular PE32/i386 file; fills the executable's
// fields and the first two markers.
Status checkExecutable(const std::filesystem::path& root, Info& info) {
  // ExePath is filled before the Stat so that a refused Verification still reports which file was
  // looked for.
  const std::filesystem::path exe = root / kExeName;
  info.ExePath = PathText(exe);
  auto stat = platform::Stat(exe);
  if (!stat) {
    if (platform::IsNotExist(stat.error())) {
      return refuse("eqgame.exe", fmt::format("eqgame.exe is missing in {}", info.Root));
    }
    return refuse("eqgame.exe", "eqgame.exe: " + stat.error().Text());
  }
  // A directory or other non-regular entry named eqgame.exe is refused before any read.
  if (!stat->isRegular) return refuse("eqgame.exe", "eqgame.exe is not a regular file");
  // The size comes from the Stat, not from the bytes read next.
  info.ExeSize = static_cast<std::int64_t>(stat->size);
  auto image = platform::ReadFile(exe);
  if (!image) return refuse("eqgame.exe", "read eqgame.exe: " + image.error().Text());
  // The whole-file digest is taken before any PE check, so it is present even when the image is
  // then refused.
  info.ExeSHA256 = crypto::Sha256Hex(*image);

  // The architecture test runs first so a well-formed image for another machine gets the
  // "architecture" refusal instead of a generic invalid-image one.
  if (auto st = pe::ValidatePE32I386(*image); !st) {
    if (Is(st.error(), pe::ErrNotPE32x86)) {
      return refuse("architecture", "eqgame.exe is not a supported PE32 x86 client");
    }
    return invalidImage(st.error());
  }
  auto masked = MaskedSHA256(*image);
  if (!masked) return invalidImage(masked.error());
  info.ExeMaskedSHA256 = *masked;
  auto header = pe::Parse(*image);
  if (!header) return invalidImage(header.error());
  // PE32 and both markers are set only after validation, masking and parsing have all succeeded.
  info.PE32 = true;
  info.Markers.emplace_back("pe32-i386");
  // The stamp is counted in seconds from the Unix epoch; for example 1000000000 becomes
  // 2001-09-09T01:46:40Z.
  info.LinkTimestamp = Time(std::chrono::seconds(header->TimeDateStamp));
  info.Markers.push_back("link-timestamp:" + FormatRFC3339(info.LinkTimestamp));
  return Ok();
}

// Steps 9 and 10: the Resources directory.
Status checkResources(const std::filesystem::path& root, Info& info) {
  auto stat = platform::Stat(root / kResourcesName);
  if (!stat) {
    if (platform::IsNotExist(stat.error())) {
      return refuse("Resources", fmt::format("Resources directory is missing in {}", info.Root));
    }
    return refuse("Resources", "Resources: " + stat.error().Text());
  }
  // For example a plain file named Resources.
  if (!stat->isDir) return refuse("Resources", "Resources exists but is not a directory");
  info.HasResources = true;
  info.Markers.emplace_back("resources-dir");
  return Ok();
}

// Step 11: only the masked digest decides; ExeSHA256 is informational.
Status decideVerdict(Info& info) {
  // An empty list means no allowlist is installed: any client that passed the structural checks
  // gets "rof2-structural" and no "hash-allowlist" marker.
  const std::vector<std::string> accepted = AcceptedMaskedDigests();
  if (accepted.empty()) {
    info.Verdict = "rof2-structural";
    return Ok();
  }
  for (const std::string& digest : accepted) {
    // Letter case is ignored, so an entry written in uppercase hex still matches the lowercase
    // digest.
    if (EqualFoldASCII(digest, info.ExeMaskedSHA256)) {
      info.Verdict = "rof2";
      info.Markers.emplace_back("hash-allowlist");
      return Ok();
    }
  }
  // Reached only when a list is installed and nothing matches; info keeps every field and marker
  // already found.
  return refuse("hash",
                "This eqgame.exe is not the Rain of Fear 2 client Carvossa supports. Select a RoF2 "
                "client folder.");
}

}  // namespace

std::string ErrUnsupportedClient::Text() const {
  return Message.empty() ? "unsupported client: " + Check : Message;
}

Verification Verify(std::string_view rootText) {
  // Root starts as the given text so that a refusal before canonicalisation still reports what was
  // typed.
  Verification v{.info = {.Root = std::string(rootText)}, .status = Ok()};
  if (Status usable = checkRootText(rootText); !usable) {
    v.status = usable;
    return v;
  }
  auto root = canonicalRoot(rootText);
  if (!root) {
    v.status = rootRefusal(root.error());
    return v;
  }
  // Replaced by the canonical path only once canonicalisation has succeeded.
  v.info.Root = PathText(*root);
  // Each check runs only if the one before passed, so the markers always appear in the order
  // pe32-i386, link-timestamp, resources-dir, hash-allowlist.
  if (v.status = checkExecutable(*root, v.info); !v.status) return v;
  if (v.status = checkResources(*root, v.info); !v.status) return v;
  v.status = decideVerdict(v.info);
  return v;
}

}  // namespace herald::client
