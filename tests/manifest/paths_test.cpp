/*
 * Tests the path rules used on manifests. IsForbiddenPlacedPath catches the game executable, the
 * host file and the .herald folder. matchesProtected checks paths against effectiveProtected's
 * merged list of built-in and document globs, and detail::GlobMatch does the matching for one
 * pattern and one name. AssetURLName and PlacedPath build names from a file path and a dest. In
 * the matchesProtected and IsForbiddenPlacedPath cases, letter case is ignored.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest/glob.h"
#include "manifest/manifest.h"

namespace herald::manifest {
namespace {

TEST(IsForbiddenPlacedPath, GameExecutableHostFileAndPrivateFolderAtAnyDepth) {
  struct Case {
    const char* path;
    bool forbidden;
  } cases[] = {
      {"eqgame.exe", true},
      {"mods/eqgame.exe", true},
      {"EQGame.EXE", true},
      {"sub\\eqgame.exe", true},
      {"eqgame.exe/", true},
      {"sub/eqhost.txt", true},
      {".herald", true},
      {".HERALD/x", true},
      {"a/.herald/b", true},
      {"a\\.Herald\\b", true},
      {"eqgame.exe.bak", false},
      {"my_eqhost.txt", false},
      {"eqgame.exe/readme", false},
      {".herald2/x", false},
      {"a.herald", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsForbiddenPlacedPath(c.path), c.forbidden) << c.path;
}

TEST(MatchesProtected, BuiltInPatterns) {
  Manifest none;
  const auto patterns = effectiveProtected(none);
  struct Case {
    const char* path;
    bool protectedPath;
  } cases[] = {
      {"eqclient.ini", true},
      {"EQCLIENT.INI", true},
      {"UI_Name_Server.ini", true},
      {"ui/custom.INI", true},
      {"deep/er/x.ini", true},
      {"logs", true},
      {"Logs/eqlog.txt", true},
      {"Resources/Logs/a.txt", true},
      {"a/LOGS", true},
      {"logsx/a.txt", false},
      {"mylogs/a.txt", false},
      {"x.ini.txt", false},
      {"spells_us.txt", false},
      {"Resources/spells_us.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesProtected(c.path, patterns), c.protectedPath) << c.path;
  }
}

TEST(MatchesProtected, DocumentPatterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      // A pattern without "/" applies at any depth through the last element.
      {"*.cfg", "a/b/c.CFG", true},
      {"notes.txt", "x/Notes.txt", true},
      // With "/" it only matches the whole path, and "*" stays in one element.
      {"maps/*.txt", "maps/a.txt", true},
      {"maps/*.txt", "sub/maps/a.txt", false},
      {"maps/*.txt", "maps/x/a.txt", false},
      {"Maps/**", "maps", true},
      {"maps/**", "MAPS/x/y.txt", true},
      {"maps/**", "mapsx/y.txt", false},
      {"maps/**", "sub/maps/y.txt", false},  // only logs/** reaches every depth
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"[a-c]x", "Bx", true},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      // Malformed patterns match nothing.
      {"[a-", "a", false},
      {"[]", "a", false},
      {"a\\", "a", false},
      {"[", "[", false},
  };
  // Each pattern is tried on its own, as the whole protected list.
  for (const auto& c : cases) {
    EXPECT_EQ(matchesProtected(c.path, {c.pattern}), c.match) << c.pattern << " ~ " << c.path;
  }
}

TEST(GlobMatch, ShellSemantics) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},        {"*", "abc", true},         {"*", "a/b", false},
      {"a*", "a", true},      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
      {"*c", "abc/c", false}, {"a*/b", "abc/b", true},    {"a*/b", "a/c/b", false},
      {"*x", "xxx", true},    {"a?c", "abc", true},       {"a?c", "a/c", false},
      {"?", "é", true},       {"[é]", "é", true},         {"[a-z]", "-", false},
      {"[\\-]", "-", true},   {"[\\]]", "]", true},       {"[]a]", "]", false},
      {"ab", "abc", false},   {"abc", "ab", false},       {"**", "abc", true},
      {"a[", "a", false},     {"*[", "x", false},         {"[x-]", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::GlobMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
  // Many stars against a long name that does not match stay cheap.
  const std::string name(5000, 'a');
  // The name holds no b, so no way of splitting the a's among the stars succeeds. Backtracking
  // over every split would grow with the name length raised to the star count, and this case
  // checks the matcher returns false without that.
  EXPECT_FALSE(detail::GlobMatch("*a*a*a*a*a*a*a*a*b", name));
}

TEST(EffectiveProtected, BuiltInsFirstThenNewDocumentPatterns) {
  Manifest m;
  m.Protected = {"*.ini", "custom/**", "*.INI", "custom/**"};
  EXPECT_EQ(effectiveProtected(m), (std::vector<std::string>{"eqclient.ini", "UI_*_*.ini", "*.ini",
                                                             "logs/**", "custom/**", "*.INI"}));
}

TEST(AssetURLName, FlattensAndEscapesOneSegment) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"Resources/spells_us.txt", "Resources__spells_us.txt"},
      {"UI files/a b.xml", "UI%20files__a%20b.xml"},
      {"a-_.~$&+:=@z", "a-_.~$&+:=@z"},
      {";,?!'()*%#", "%3B%2C%3F%21%27%28%29%2A%25%23"},
      {"é", "%C3%A9"},
  };
  // Each / becomes __, and each byte outside letters and -_.~$&+:=@ becomes %XX in upper-case hex.
  // The encoding works on UTF-8 bytes, so é yields two escapes.
  for (const auto& c : cases) EXPECT_EQ(AssetURLName(c.path), c.name) << c.path;
}

TEST(PlacedPath, RootAndFolders) {
  // Dest "." leaves the path as is; any other dest is joined in front of it with /.
  EXPECT_EQ(PlacedPath(".", "a.txt"), "a.txt");
  EXPECT_EQ(PlacedPath("Resources", "a.txt"), "Resources/a.txt");
}

}  // namespace
}  // namespace herald::manifest
