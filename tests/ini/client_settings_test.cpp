/*
 * Tests the layer between a parsed eqclient.ini and the launcher's settings. SettingsFromFile
 * reads seven values from Options and Defaults into ClientIniSettings, and ToJSON and FromJSON
 * carry that struct across JSON. ApplySettings writes edited values back into the same parsed
 * File, and LoadFailureReason turns load errors into player-facing text. A value that is absent or
 * fails to parse is listed in Missing and left at zero, and ApplySettings skips keys listed there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ini/client_settings.h"
#include "ini/ini.h"
#include "platform/syserror.h"
#include "support/temp_dir.h"

namespace herald::ini {
namespace {

using Strings = std::vector<std::string>;

// CR LF ends and six-decimal densities let the ApplySettings cases predict exact replacement
// lines.
constexpr std::string_view kIni =
    "[Options]\r\n"
    "MaxFPS=60\r\n"
    "MaxBGFPS=20\r\n"
    "ClipPlane=30\r\n"
    "ActorClipPlane=25\r\n"
    "[Defaults]\r\n"
    "SpellParticleDensity=0.500000\r\n"
    "EnvironmentParticleDensity=1.000000\r\n"
    "ActorParticleDensity=0.250000\r\n";

ClientIniSettings settingsOf(std::string_view text) {
  // The bool is copied into BackupExists, as the first test shows.
  return SettingsFromFile(Parse(text).value(), false);
}

TEST(SettingsFromFile, ReadsTheValuesAndListsWhatIsMissing) {
  const ClientIniSettings all = SettingsFromFile(Parse(kIni).value(), true);
  EXPECT_TRUE(all.Available);
  EXPECT_TRUE(all.BackupExists);
  EXPECT_EQ(all.MaxFPS, 60);
  EXPECT_EQ(all.MaxBGFPS, 20);
  EXPECT_EQ(all.ClipPlane, 30);
  EXPECT_EQ(all.ActorClipPlane, 25);
  EXPECT_EQ(all.SpellParticleDensity, 0.5);
  EXPECT_EQ(all.EnvironmentParticleDensity, 1.0);
  EXPECT_EQ(all.ActorParticleDensity, 0.25);
  EXPECT_EQ(all.Missing, Strings{});
  EXPECT_EQ(all.Duplicates, Strings{});

  // Names match without case, but a trailing comment, words, nan or inf make a value missing.
  // Surrounding spaces are trimmed, so " 0.75 " reads as 0.75.
  const ClientIniSettings odd = settingsOf(
      "[options]\nmaxfps=60 ; capped\nMaxBGFPS=fast\nClipPlane=40\nClipPlane=50\n"
      "[Defaults]\nSpellParticleDensity=nan\nEnvironmentParticleDensity=inf\n"
      "ActorParticleDensity= 0.75 \n");
  // Missing follows the fixed field order with canonical key names, not the file's order or
  // spelling.
  EXPECT_EQ(odd.Missing, (Strings{"MaxFPS", "MaxBGFPS", "ActorClipPlane", "SpellParticleDensity",
                                  "EnvironmentParticleDensity"}));
  EXPECT_EQ(odd.MaxFPS, 0);
  EXPECT_EQ(odd.ClipPlane, 40) << "the first occurrence is read";
  EXPECT_EQ(odd.ActorParticleDensity, 0.75);
  // Duplicates holds section.key in lower case for each repeat after the first.
  EXPECT_EQ(odd.Duplicates, Strings{"options.clipplane"});
}

TEST(ClientIniSettingsJSON, MembersInOrderAndListsNeverNull) {
  ClientIniSettings s;
  s.Reason = "Choose your client folder first.";
  // A default struct serializes every member in declaration order, with lists as empty arrays
  // rather than null.
  EXPECT_EQ(ToJSON(s).dump(),
            R"({"available":false,"reason":"Choose your client folder first.","maxFPS":0,)"
            R"("maxBGFPS":0,"clipPlane":0,"actorClipPlane":0,"spellParticleDensity":0.0,)"
            R"("environmentParticleDensity":0.0,"actorParticleDensity":0.0,"missing":[],)"
            R"("duplicates":[],"backupExists":false})");

  const ClientIniSettings full = SettingsFromFile(
      Parse("[Options]\nMaxFPS=60\nMaxFPS=61\n[Defaults]\nSpellParticleDensity=0.5\n").value(),
      true);
  auto back = FromJSON(ToJSON(full));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(ToJSON(*back), ToJSON(full));
}

TEST(ClientIniSettingsJSON, FromJSONIsLenientAboutNamesButNotTypes) {
  // Names match without case, null lists read as empty, a null reason and unknown members are
  // accepted, and the integer 1 is taken for a double.
  auto s = FromJSON(nlohmann::ordered_json::parse(
      R"({"MAXFPS": 90, "spellParticleDensity": 1, "missing": null, "Duplicates": ["a.b"],
          "unknown": true, "reason": null})"));
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->MaxFPS, 90);
  EXPECT_EQ(s->SpellParticleDensity, 1.0);
  EXPECT_EQ(s->Missing, Strings{});
  EXPECT_EQ(s->Duplicates, Strings{"a.b"});

  for (const char* bad :
       {R"({"maxFPS": 60.5})", R"({"maxFPS": "60"})", R"({"actorParticleDensity": "0.5"})",
        R"({"missing": [1]})", R"({"available": 1})", R"([])"}) {
    auto decoded = FromJSON(nlohmann::ordered_json::parse(bad));
    EXPECT_FALSE(decoded) << bad;
  }
}

TEST(ApplySettings, ChangesOnlyWhatDiffersAndChecksItsRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A change below six decimals, as in 0.5 + 1e-12, leaves the line untouched. A value equal to
  // the file's own out-of-range number also passes unchanged.
  struct Case {
    const char* name;
    std::string ini;  // the file; kIni when empty
    std::function<void(ClientIniSettings&)> edit;
    std::string wantError;                 // empty: success
    std::vector<std::string> wantChanges;  // {from, to} pairs of whole lines
  } cases[] = {
      {"nothing changed", "", [](ClientIniSettings&) {}, "", {}},
      {"a density equal to the file's",
       "",
       [](auto& s) { s.SpellParticleDensity = 0.5 + 1e-12; },
       "",
       {}},
      {"a density written with six decimals",
       "",
       [](auto& s) { s.SpellParticleDensity = 0.25; },
       "",
       {"SpellParticleDensity=0.500000", "SpellParticleDensity=0.250000"}},
      {"a negative zero written as zero",
       "",
       [](auto& s) { s.SpellParticleDensity = -0.0; },
       "",
       {"SpellParticleDensity=0.500000", "SpellParticleDensity=0.000000"}},
      {"integers as decimal text",
       "",
       [](auto& s) {
         s.MaxFPS = 240;
         s.ActorClipPlane = 1;
       },
       "",
       {"MaxFPS=60", "MaxFPS=240", "ActorClipPlane=25", "ActorClipPlane=1"}},
      {"MaxFPS over its range",
       "",
       [](auto& s) {
         s.ClipPlane = 99;
         // The error names only MaxFPS; 241 is one past its upper bound of 240.
         s.MaxFPS = 241;
       },
       "MaxFPS must be between 30 and 240",
       {}},
      {"MaxBGFPS under its range",
       "",
       [](auto& s) { s.MaxBGFPS = 0; },
       "MaxBGFPS must be between 1 and 60",
       {}},
      {"a density over 1",
       "",
       [](auto& s) { s.ActorParticleDensity = 1.5; },
       "ActorParticleDensity must be between 0.0 and 1.0",
       {}},
      {"a density that is not finite",
       "",
       [nan](auto& s) { s.EnvironmentParticleDensity = nan; },
       "EnvironmentParticleDensity must be a finite number between 0.0 and 1.0",
       {}},
      {"the file's own out-of-range value",
       "[Options]\nMaxFPS=500\n",
       [](auto& s) { s.MaxFPS = 500; },
       "",
       {}},
      {"a non-finite density is refused even for an absent key",
       "[Options]\nMaxFPS=60\n",
       [nan](auto& s) {
         // Clearing Missing does not rescue a NaN: it is still refused with the finite-number
         // message.
         s.Missing.clear();
         s.ActorParticleDensity = nan;
       },
       "ActorParticleDensity must be a finite number between 0.0 and 1.0",
       {}},
      {"absent keys are never added",
       "[Options]\nMaxFPS=60\n",
       [](auto& s) {
         s.Missing.clear();
         // Unlike NaN, out-of-range values for keys absent from the file are neither refused nor
         // added, and nothing changes.
         s.MaxBGFPS = 999;
         s.SpellParticleDensity = 7;
       },
       "",
       {}},
      {"keys listed as missing are skipped",
       "[Options]\nMaxFPS=60 ; capped\n",
       [](auto& s) { s.MaxFPS = 999; },
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.ini.empty() ? std::string(kIni) : c.ini;
    File file = Parse(before).value();
    ClientIniSettings s = SettingsFromFile(file, false);
    c.edit(s);
    auto st = ApplySettings(file, s);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.wantError);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Text();
    std::string want = before;
    for (std::size_t i = 0; i < c.wantChanges.size(); i += 2) {
      // Each pair replaces the first occurrence of that line's text in the original, building the
      // exact expected bytes.
      want.replace(want.find(c.wantChanges[i]), c.wantChanges[i].size(), c.wantChanges[i + 1]);
    }
    EXPECT_EQ(file.Bytes(), want);
    // The file must be dirty exactly when some line changed, so an apply with equal values leaves
    // nothing to save.
    EXPECT_EQ(file.Dirty(), !c.wantChanges.empty());
  }
}

TEST(LoadFailureReason, NamesTheProblemForThePlayer) {
  testing::TempDir dir;
  // Loading from an empty folder gives a not-found error, which maps to the run-the-game-once
  // message.
  EXPECT_EQ(LoadFailureReason(Load(dir / "eqclient.ini").error()),
            "Run the game once so it creates eqclient.ini, then come back.");
  EXPECT_EQ(LoadFailureReason(Error(ErrUnsupportedEncoding)),
            "eqclient.ini is not saved as plain text. Save it again as plain text, or delete it "
            "and run the game once.");
  EXPECT_EQ(
      LoadFailureReason(Error(ErrReparsePoint)),
      "eqclient.ini or its folder is a link. The launcher does not change files through links.");
}

}  // namespace
}  // namespace herald::ini
