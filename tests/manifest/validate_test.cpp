/*
 * Tests Validate, which checks a parsed Manifest against an expected environment and returns the
 * first broken rule as a "manifest: ..." error. Most cases start from ValidManifest, a manifest
 * that passes, apply one change and compare the full message. The cases therefore also fix the
 * order of checks: schemaVersion first, file entries before removals, and removals before the
 * search for missing mandatory files. entry and removal build minimal entries for the cases, and
 * runCases drives the table tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest/errors.h"
#include "manifest/manifest.h"
#include "support/manifest_builder.h"

namespace herald::manifest {
namespace {

using testing::HashOf;
using testing::ValidManifest;

// The hash from HashOf and a size of 1 pass the per-entry rules, as the accepted cases show, and
// class defaults to optional. A case built from this entry can therefore only fail on its path,
// dest or placement.
FileEntry entry(std::string path, std::vector<std::string> dest, std::string cls = "optional") {
  FileEntry f;
  f.Path = std::move(path);
  f.Class = std::move(cls);
  f.SHA256 = HashOf('e');
  f.Size = 1;
  f.Dest = std::move(dest);
  return f;
}

// Hashes default to none; cases that want hashes pass them already sorted or deliberately out of
// order.
RemoveEntry removal(std::string path, std::vector<std::string> hashes = {}) {
  return RemoveEntry{std::move(path), std::move(hashes)};
}

TEST(Validate, AcceptsTheBaseManifestForItsOwnOrAnyEnvironment) {
  // An empty expected string accepts any allowed environment; "live" must equal the base
  // manifest's own environment for this to pass.
  for (std::string_view expected : {"", "live"}) {
    auto st = Validate(ValidManifest(), expected);
    EXPECT_TRUE(st) << st.error().Text();
  }
}

// One table row. name labels failures, change edits a fresh copy of ValidManifest, and expected is
// handed to Validate as the required environment.
struct Case {
  const char* name;
  std::function<void(Manifest&)> change;
  const char* want;  // nullptr: accepted
  // Empty by default, so most rows place no demand on the environment.
  const char* expected = "";
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Each row starts again from ValidManifest, so no change leaks into the next row.
    Manifest m = ValidManifest();
    c.change(m);
    auto st = Validate(m, c.expected);
    if (c.want == nullptr) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Text(), c.want) << c.name;
    }
  }
}

TEST(Validate, DocumentFields) {
  // Environment must be exactly live, test or local, in lower case, and equal to expected when
  // expected is non-empty. source.commit must be exactly 40 lowercase hex characters. generatedAt
  // must be a full, untrimmed RFC3339 date and time that is not the zero time, even written with
  // an offset: 01:00+01:00 on 0001-01-01 is still the zero instant. baseUrl needs an http or https
  // scheme in any case, a host, a parsable form and a final slash.
  runCases({
      {"schema 2", [](Manifest& m) { m.SchemaVersion = 2; }, "manifest: schemaVersion must be 1"},
      {"schema checked first", [](Manifest& m) { m = Manifest{}; },
       "manifest: schemaVersion must be 1"},
      {"environment Live", [](Manifest& m) { m.Environment = "Live"; },
       "manifest: environment must be live, test, or local"},
      {"environment empty", [](Manifest& m) { m.Environment = ""; },
       "manifest: environment must be live, test, or local"},
      {"environment other than expected", [](Manifest& m) { m.Environment = "test"; },
       "manifest: environment does not match expected", "live"},
      {"environment as expected", [](Manifest& m) { m.Environment = "local"; }, nullptr, "local"},
      {"repo blank", [](Manifest& m) { m.Source.Repo = " \t"; },
       "manifest: source.repo must not be empty"},
      {"commit upper case", [](Manifest& m) { m.Source.Commit = std::string(40, 'A'); },
       "manifest: source.commit must be 40 lowercase hex characters"},
      {"commit 39", [](Manifest& m) { m.Source.Commit = std::string(39, 'a'); },
       "manifest: source.commit must be 40 lowercase hex characters"},
      {"commit 41", [](Manifest& m) { m.Source.Commit = std::string(41, 'a'); },
       "manifest: source.commit must be 40 lowercase hex characters"},
      {"generatedAt zero", [](Manifest& m) { m.GeneratedAt = "0001-01-01T00:00:00Z"; },
       "manifest: generatedAt must be a non-zero RFC3339 timestamp"},
      {"generatedAt zero with offset",
       [](Manifest& m) { m.GeneratedAt = "0001-01-01T01:00:00+01:00"; },
       "manifest: generatedAt must be a non-zero RFC3339 timestamp"},
      {"generatedAt blank", [](Manifest& m) { m.GeneratedAt = " "; },
       "manifest: generatedAt must be a non-zero RFC3339 timestamp"},
      {"generatedAt untrimmed", [](Manifest& m) { m.GeneratedAt = " 2024-05-01T12:00:00Z"; },
       "manifest: generatedAt must be a non-zero RFC3339 timestamp"},
      {"generatedAt date only", [](Manifest& m) { m.GeneratedAt = "2024-05-01"; },
       "manifest: generatedAt must be a non-zero RFC3339 timestamp"},
      {"generatedAt fraction and offset",
       [](Manifest& m) { m.GeneratedAt = "2024-05-01T12:00:00.5+02:00"; }, nullptr},
      {"baseUrl without final slash",
       [](Manifest& m) { m.BaseURL = "https://patch.example.invalid/live"; },
       "manifest: baseUrl must be an absolute http(s) URL ending with /"},
      {"baseUrl ftp", [](Manifest& m) { m.BaseURL = "ftp://patch.example.invalid/"; },
       "manifest: baseUrl must be an absolute http(s) URL ending with /"},
      {"baseUrl without host", [](Manifest& m) { m.BaseURL = "https:///live/"; },
       "manifest: baseUrl must be an absolute http(s) URL ending with /"},
      {"baseUrl relative", [](Manifest& m) { m.BaseURL = "/live/"; },
       "manifest: baseUrl must be an absolute http(s) URL ending with /"},
      {"baseUrl unparsable", [](Manifest& m) { m.BaseURL = "https://a b/%zz/"; },
       "manifest: baseUrl must be an absolute http(s) URL ending with /"},
      {"baseUrl upper-case scheme",
       [](Manifest& m) { m.BaseURL = "HTTPS://patch.example.invalid/"; }, nullptr},
      {"baseUrl http", [](Manifest& m) { m.BaseURL = "http://127.0.0.1:8080/"; }, nullptr},
  });
}

TEST(Validate, FileEntries) {
  runCases({
      {"empty path", [](Manifest& m) { m.Files.push_back(entry("", {"."})); },
       "manifest: invalid file path"},
      {"exact duplicate path",
       [](Manifest& m) {
         // Identical paths are refused even though x/a.txt and y/a.txt would not collide.
         m.Files.push_back(entry("a.txt", {"x"}));
         m.Files.push_back(entry("a.txt", {"y"}));
       },
       "manifest: duplicate file path"},
      {"paths differing in case are different files but the same placed path",
       [](Manifest& m) {
         // These are distinct file paths, but both land at the root, and placed paths are compared
         // without case.
         m.Files.push_back(entry("Foo.dll", {"."}));
         m.Files.push_back(entry("foo.dll", {"."}));
       },
       "manifest: duplicate placed path"},
      {"paths differing in case in different folders",
       [](Manifest& m) {
         // Different dests give root/Foo.dll and sub/foo.dll, so no placed path collides.
         m.Files.push_back(entry("Foo.dll", {"."}));
         m.Files.push_back(entry("foo.dll", {"sub"}));
       },
       nullptr},
      {"class Required", [](Manifest& m) { m.Files[0].Class = "Required"; },
       "manifest: class must be required or optional"},
      {"sha256 upper case", [](Manifest& m) { m.Files[0].SHA256 = std::string(64, 'A'); },
       "manifest: sha256 must be 64 lowercase hex characters"},
      {"sha256 63", [](Manifest& m) { m.Files[0].SHA256 = std::string(63, 'a'); },
       "manifest: sha256 must be 64 lowercase hex characters"},
      {"previous holds own hash", [](Manifest& m) { m.Files[0].Previous = {m.Files[0].SHA256}; },
       "manifest: previous must be sorted, unique 64 lowercase hex hashes other than sha256"},
      {"previous descending",
       [](Manifest& m) {
         // previous must be strictly ascending, so descending and repeated hashes both fail. Every
         // item must be a well-formed hash, and none may equal the entry's own sha256.
         m.Files[0].Previous = {HashOf('b'), HashOf('a')};
       },
       "manifest: previous must be sorted, unique 64 lowercase hex hashes other than sha256"},
      {"previous repeated",
       [](Manifest& m) {
         m.Files[0].Previous = {HashOf('a'), HashOf('a')};
       },
       "manifest: previous must be sorted, unique 64 lowercase hex hashes other than sha256"},
      {"previous not a hash", [](Manifest& m) { m.Files[0].Previous = {"abc"}; },
       "manifest: previous must be sorted, unique 64 lowercase hex hashes other than sha256"},
      {"previous ascending",
       [](Manifest& m) {
         m.Files[0].Previous = {HashOf('a'), HashOf('b')};
       },
       nullptr},
      {"previous empty", [](Manifest& m) { m.Files[0].Previous = {}; }, nullptr},
      {"size negative", [](Manifest& m) { m.Files[0].Size = -1; },
       "manifest: size must be non-negative"},
      {"size zero", [](Manifest& m) { m.Files[0].Size = 0; }, nullptr},
      {"dest empty", [](Manifest& m) { m.Files.push_back(entry("a.txt", {})); },
       "manifest: dest must not be empty"},
      {"dest x and X",
       [](Manifest& m) {
         // x/a.txt and X/a.txt collide once case is ignored, even within one entry's dest list.
         m.Files.push_back(entry("a.txt", {"x", "X"}));
       },
       "manifest: duplicate placed path"},
      {"dest invalid", [](Manifest& m) { m.Files.push_back(entry("a.txt", {"../x"})); },
       "manifest: invalid dest path"},
      {"dest trailing slash", [](Manifest& m) { m.Files.push_back(entry("a.txt", {"x/"})); },
       "manifest: invalid dest path"},
      {"dest ./x", [](Manifest& m) { m.Files.push_back(entry("a.txt", {"./x"})); },
       "manifest: invalid dest path"},
      {"DB export without Resources", [](Manifest& m) { m.Files[4].Dest = {"."}; },
       "manifest: DB export file must have both . and Resources destinations"},
      {"DB export with resources in lower case",
       [](Manifest& m) {
         // Files[1] of ValidManifest is spells_us.txt, as the missing-file test shows. Lower-case
         // resources does not satisfy the rule, so the Resources dest is matched exactly, and the
         // DB export names are exact too, since Spells_us.txt is not treated as one.
         m.Files[1].Dest = {".", "resources"};
       },
       "manifest: DB export file must have both . and Resources destinations"},
      {"DB export name is exact",
       [](Manifest& m) { m.Files.push_back(entry("Spells_us.txt", {"x"})); }, nullptr},
      {"placed at mods/eqgame.exe",
       [](Manifest& m) { m.Files.push_back(entry("eqgame.exe", {"mods"})); },
       "manifest: placed path targets eqgame.exe, eqhost.txt, or .herald"},
      {"placed in .HERALD", [](Manifest& m) { m.Files.push_back(entry("x", {".HERALD"})); },
       "manifest: placed path targets eqgame.exe, eqhost.txt, or .herald"},
      {"placed at sub/eqhost.txt",
       [](Manifest& m) { m.Files.push_back(entry("sub/EQHost.txt", {"."})); },
       "manifest: placed path targets eqgame.exe, eqhost.txt, or .herald"},
      {"placed in Resources/Logs",
       [](Manifest& m) { m.Files.push_back(entry("Logs/a.txt", {"Resources"})); },
       "manifest: placed path matches protected glob"},
      {"placed at ui/custom.INI",
       [](Manifest& m) { m.Files.push_back(entry("custom.INI", {"ui"})); },
       "manifest: placed path matches protected glob"},
      {"placed under a document pattern",
       [](Manifest& m) {
         m.Protected = {"maps/*.txt"};
         m.Files.push_back(entry("MAPS/a.txt", {"."}));
       },
       "manifest: placed path matches protected glob"},
      {"same placed path from two entries",
       [](Manifest& m) {
         // Sub/a.txt and sub/A.TXT are one placed path once case is ignored, though they come from
         // different entries that split folder and name differently.
         m.Files.push_back(entry("a.txt", {"Sub"}));
         m.Files.push_back(entry("sub/A.TXT", {"."}));
       },
       "manifest: duplicate placed path"},
  });
}

TEST(Validate, RemoveEntries) {
  runCases({
      {"valid",
       [](Manifest& m) {
         // Removal hashes follow the same sorted, unique, well-formed rule as previous. Removal
         // paths are compared without case for duplicates, may not be forbidden or protected, and
         // may not equal any placed path.
         m.Remove = {removal("old.txt", {HashOf('a'), HashOf('b')})};
       },
       nullptr},
      {"invalid path", [](Manifest& m) { m.Remove = {removal("/etc/passwd")}; },
       "manifest: invalid remove path"},
      {"repeated in other case",
       [](Manifest& m) {
         m.Remove = {removal("Old.txt"), removal("old.TXT")};
       },
       "manifest: duplicate remove path"},
      {"forbidden", [](Manifest& m) { m.Remove = {removal("sub/eqgame.exe")}; },
       "manifest: remove path targets eqgame.exe, eqhost.txt, .herald, or a protected file"},
      {"protected", [](Manifest& m) { m.Remove = {removal("eqclient.ini")}; },
       "manifest: remove path targets eqgame.exe, eqhost.txt, .herald, or a protected file"},
      {"also placed",
       [](Manifest& m) {
         m.Files.push_back(entry("OLD.txt", {"resources"}));
         m.Remove = {removal("Resources/old.txt")};
       },
       "manifest: remove path is also placed by files"},
      {"hashes descending",
       [](Manifest& m) {
         m.Remove = {removal("old.txt", {HashOf('b'), HashOf('a')})};
       },
       "manifest: remove sha256 must be sorted, unique 64 lowercase hex hashes"},
      {"hash malformed", [](Manifest& m) { m.Remove = {removal("old.txt", {"zz"})}; },
       "manifest: remove sha256 must be sorted, unique 64 lowercase hex hashes"},
      {"files checked before removals",
       [](Manifest& m) {
         // Both the size and the empty remove path are invalid, and the size error is reported, so
         // file entries are checked before removals.
         m.Files[0].Size = -1;
         m.Remove = {removal("")};
       },
       "manifest: size must be non-negative"},
  });
}

TEST(Validate, MandatoryFiles) {
  // dinput8.dll needs the root among its dests, DB export files need both . and Resources, and
  // every mandatory file must be class required.
  runCases({
      {"dinput8 only in Resources", [](Manifest& m) { m.Files[0].Dest = {"Resources"}; },
       "manifest: dinput8.dll must include . destination"},
      {"BaseData only at the root", [](Manifest& m) { m.Files[4].Dest = {"."}; },
       "manifest: DB export file must have both . and Resources destinations"},
      {"spells optional", [](Manifest& m) { m.Files[1].Class = "optional"; },
       "manifest: mandatory file must have class required"},
      {"removals checked before mandatory files",
       [](Manifest& m) {
         // Erasing Files[1] leaves a mandatory file missing, yet the forbidden removal is the
         // error reported.
         m.Files.erase(m.Files.begin() + 1);
         m.Remove = {removal("eqhost.txt")};
       },
       "manifest: remove path targets eqgame.exe, eqhost.txt, .herald, or a protected file"},
  });
}

// The error is an ErrMissingRequired whose Path holds the required spelling of the missing name.
// When Files is cleared, dinput8.dll is the one reported, so it is looked for ahead of the other
// mandatory files.
TEST(Validate, MissingMandatoryFileNamesIt) {
  struct Case {
    std::function<void(Manifest&)> change;
    const char* path;
  } cases[] = {
      {[](Manifest& m) { m.Files.erase(m.Files.begin() + 1); }, "spells_us.txt"},
      {[](Manifest& m) { m.Files.clear(); }, "dinput8.dll"},
      // Only a top-level entry of that exact name counts.
      {[](Manifest& m) {
         // The placed path becomes Resources/dbstr_us.txt at the root, but no entry's path is
         // exactly dbstr_us.txt, so the file still counts as missing.
         m.Files[2].Path = "Resources/dbstr_us.txt";
         m.Files[2].Dest = {"."};
       },
       "dbstr_us.txt"},
      {[](Manifest& m) {
         // skillcaps.txt differs from SkillCaps.txt only in case. The mandatory name is compared
         // exactly, so the file is still missing and is reported with its required spelling.
         m.Files[3].Path = "skillcaps.txt";
         m.Files[3].Dest = {"."};
       },
       "SkillCaps.txt"},
  };
  for (const auto& c : cases) {
    Manifest m = ValidManifest();
    c.change(m);
    auto st = Validate(m, "");
    ASSERT_FALSE(st) << c.path;
    // The typed error carries Path on its own, and its text is the fixed prefix followed by that
    // path.
    const ErrMissingRequired* missing = As<ErrMissingRequired>(st.error());
    ASSERT_NE(missing, nullptr) << st.error().Text();
    EXPECT_EQ(missing->Path, c.path);
    EXPECT_EQ(st.error().Text(), std::string("manifest: missing required file ") + c.path);
  }
}

// Each path element is checked against Windows naming rules. It may not be a device name such as
// CON, AUX, NUL, CONIN$, CONOUT$, COM or LPT with 1 to 9 or ¹, ² or ³, in any case, whatever
// follows a dot or trailing spaces. It may not hold ~ followed by a digit, end in a dot or space,
// or contain : # < > " | ? * or \. No element may be empty, . or .., and the path may not start or
// end with /.
TEST(Validate, PathSegments) {
  struct Case {
    const char* path;
    bool valid;
  } cases[] = {
      {"COM0", true},
      {"LPT0.txt", true},
      {"a~b", true},
      {"x~", true},
      {"~1", false},
      {"FOO~2.TXT", false},
      {"aux.dat", false},
      {"con.txt", false},
      {"Lpt3.log", false},
      {"NUL", false},
      {"com9", false},
      {"COM10", true},
      {"console", true},
      {"a.", false},
      {"a ", false},
      {"a:b", false},
      {"C:x", false},
      {"a#b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\\b", false},
      {"/a", false},
      {"a//b", false},
      {"a/", false},
      {"./x", false},
      {"x/.", false},
      {"../x", false},
      {"a/../b", false},
      {"..", false},
      {".", false},
      {"sub/.hidden", true},
      {"a b/c d.txt", true},
      {"naïve.txt", true},
      // Device names Windows opens whatever follows a dot or trailing spaces.
      {"con .txt", false},
      {"CONIN$", false},
      {"conout$.log", false},
      {"COM¹.txt", false},
      {"lpt²", false},
      {"nul .dll", false},
      {"LPT³.x", false},
      {"aux  ", false},
      {"sub/Nul.txt/x", false},
      {"conin", true},
      {"com⁴", true},
      {"nul_.dll", true},
  };
  for (const auto& c : cases) {
    Manifest m = ValidManifest();
    // The path is added as one more root entry to a passing manifest, and the error expected is
    // the path rule's own message.
    m.Files.push_back(entry(c.path, {"."}));
    auto st = Validate(m, "");
    if (c.valid) {
      EXPECT_TRUE(st) << c.path << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st) << c.path;
      EXPECT_EQ(st.error().Text(), "manifest: invalid file path") << c.path;
    }
  }
  // Control characters, NUL above all, never reach a file name.
  for (std::string path : {std::string("a\0b", 3), std::string("a\nb"), std::string("\x1f")}) {
    Manifest m = ValidManifest();
    m.Files.push_back(entry(path, {"."}));
    auto st = Validate(m, "");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "manifest: invalid file path");
  }
}

}  // namespace
}  // namespace herald::manifest
