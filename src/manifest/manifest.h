// The patch manifest: what one server environment's client folder must hold.
// Read this first when working on patching.
//
// Parse decodes the document strictly, Validate checks it against the fixed
// rule set before anything else uses it, and the path rules (forbidden paths,
// protected patterns) are offered to the planning and application steps,
// which apply them again when they write. Everything here is a pure value
// operation, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::manifest {

// Where the release was built from.
struct Source {
  std::string Repo;
  std::string Commit;  // 40 lowercase hex characters
};

// One shipped file.
struct FileEntry {
  std::string Path;   // relative path with "/"; also its name in each destination
  std::string Class;  // "required" or "optional"
  std::string SHA256;
  std::int64_t Size = 0;
  std::vector<std::string> Dest;      // folders relative to the client root; "." is the root
  std::string URL;                    // explicit payload address; empty: below BaseURL
  std::vector<std::string> Previous;  // SHA-256 of earlier releases of this file
};

// One retired file.
struct RemoveEntry {
  std::string Path;
  // When not empty, only a file whose SHA-256 is listed is retired.
  std::vector<std::string> SHA256;
};

struct Manifest {
  int SchemaVersion = 0;
  std::string Environment;
  std::string GeneratedAt;
  herald::manifest::Source Source;
  std::string BaseURL;
  std::vector<FileEntry> Files;
  std::vector<std::string> Protected;
  std::vector<RemoveEntry> Remove;
};

// Most levels of nested arrays and objects a document may have.
inline constexpr int kMaxNesting = 64;

// The files every release must ship, in the order they are checked.
inline constexpr std::array<std::string_view, 5> mandatoryFiles = {
    "dinput8.dll", "spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"};
// The game database exports among them, each placed at the root and in Resources.
inline constexpr std::array<std::string_view, 4> dbExportFiles = {"spells_us.txt", "dbstr_us.txt",
                                                                  "SkillCaps.txt", "BaseData.txt"};

// Decodes one JSON object. Member names match fields without regard to ASCII
// letter case; a member that no field knows, a value of the wrong type, a
// syntax error or nesting deeper than kMaxNesting fails with a "manifest: "
// message. After the object only white space may follow: a further JSON value
// fails with "manifest: trailing content after document", other text with
// the syntax error. A null member leaves its field empty.
Result<Manifest> Parse(std::string_view bytes);

// The document as it is published: two-space indented JSON with the members
// in the order of the fields; "url" and "previous" only when not empty, and
// "remove" only when the release retires something.
std::string Serialize(const Manifest& m);

// Checks every rule in order and returns the first violation ("manifest: ..."
// or ErrMissingRequired). An empty `expectedEnvironment` accepts any of
// "live", "test" and "local".
Status Validate(const Manifest& m, std::string_view expectedEnvironment);

// The path of `file` inside destination `dest`: `file` itself for ".",
// otherwise dest + "/" + file.
std::string PlacedPath(std::string_view dest, std::string_view file);

// Whether Windows opens a device for a path segment of this name in any
// folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 (also with
// the superscript digits 1, 2 and 3), in any letter case, with any extension
// and with spaces before it ("nul .dll").
bool IsReservedDeviceName(std::string_view segment);

// Whether a relative path names the game executable or the login host file
// (at any depth), or lies in the launcher's private ".herald" folder. "\"
// counts as "/" and letter case is ignored.
bool IsForbiddenPlacedPath(std::string_view path);

// Whether the path, or its last element, matches one of `patterns`, ignoring
// letter case. "dir/**" covers a folder and everything below it ("logs/**"
// covers every "logs" folder at any depth); other patterns are shell globs
// ("*", "?", "[...]", "\" escapes) that never match across "/". A malformed
// pattern matches nothing.
bool matchesProtected(std::string_view path, const std::vector<std::string>& patterns);

// The built-in protected patterns followed by the document's own, without
// exact repeats.
std::vector<std::string> effectiveProtected(const Manifest& m);

// The name a payload is published under below BaseURL: "/" becomes "__" and
// the result is percent-encoded as one URL path segment.
std::string AssetURLName(std::string_view path);

}  // namespace herald::manifest
