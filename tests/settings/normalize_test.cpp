/*
 * Tests settings normalisation and the helpers built on it. Numbers are clamped, unknown theme and
 * environment keys fall back to defaults, and window sizes are dropped or raised to a minimum.
 * Per-environment client folders are trimmed, made absolute and filtered to known keys. The
 * current ClientRoot is derived from the chosen environment's folder only when that folder is an
 * existing directory. MergePreferences and SetClientRoot return normalised copies, ToJSON writes
 * members in a fixed order, and LogDegraded prints only degraded-load errors.
 */
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace herald::settings {
namespace {

namespace fs = std::filesystem;

// Gives paths the same text form Normalize stores, so expected folder values compare directly.
std::string folderText(const fs::path& p) { return PathText(p); }

TEST(Normalize, ClampsNumbers) {
  struct Case {
    int countdown, offset;
    int wantCountdown, wantOffset;
  };
  // The countdown is clamped to 5..30 and the stagger offset to 0..200. For example, 3 and -4
  // become 5 and 0, and the int extremes land on the bounds without overflow.
  const Case cases[] = {
      {3, -4, 5, 0},
      {99, 500, 30, 200},
      {5, 0, 5, 0},
      {30, 200, 30, 200},
      {15, 40, 15, 40},
      {INT_MIN, INT_MIN, 5, 0},
      {INT_MAX, INT_MAX, 30, 200},
  };
  for (const auto& c : cases) {
    Settings s;
    s.CountdownSeconds = c.countdown;
    s.BoxStaggerOffsetPx = c.offset;
    auto n = Normalize(s);
    EXPECT_EQ(n.CountdownSeconds, c.wantCountdown) << c.countdown;
    EXPECT_EQ(n.BoxStaggerOffsetPx, c.wantOffset) << c.offset;
  }
}

TEST(Normalize, ReplacesUnknownThemeAndEnvironment) {
  struct Case {
    const char *theme, *environment, *wantTheme, *wantEnvironment;
  };
  // Keys must match a known theme or environment exactly, including case; anything else becomes
  // the default theme and the live environment.
  const Case cases[] = {
      {"gilded-midnight", "test", "gilded-midnight", "test"},
      {"gilded-gold-granite", "local", "gilded-gold-granite", "local"},
      {"neon", "staging", "blood-and-bronze", "live"},
      {"Gilded-Midnight", "LIVE", "blood-and-bronze", "live"},  // exact keys only
      {"", "", "blood-and-bronze", "live"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.Theme = c.theme;
    s.Environment = c.environment;
    auto n = Normalize(s);
    EXPECT_EQ(n.Theme, c.wantTheme) << c.theme;
    EXPECT_EQ(n.Environment, c.wantEnvironment) << c.environment;
  }
}

TEST(Normalize, ClampsOrDropsWindow) {
  struct Case {
    WindowState in;
    std::optional<WindowState> want;
  };
  // A width or height of zero or less, or above 16000, drops the window. Smaller sizes in range
  // become 960x600, while the position and the maximised flag pass through unchanged.
  const Case cases[] = {
      {{10, 20, 0, 700, false}, std::nullopt},
      {{10, 20, 1200, 0, false}, std::nullopt},
      {{10, 20, -5, 700, false}, std::nullopt},
      {{10, 20, 16001, 700, false}, std::nullopt},
      {{10, 20, 1200, 16001, false}, std::nullopt},
      {{-30, 40, 800, 500, true}, WindowState{-30, 40, 960, 600, true}},
      {{0, 0, 1, 1, false}, WindowState{0, 0, 960, 600, false}},
      {{5, 6, 16000, 16000, false}, WindowState{5, 6, 16000, 16000, false}},
      {{5, 6, 1920, 1080, true}, WindowState{5, 6, 1920, 1080, true}},
  };
  for (const auto& c : cases) {
    Settings s;
    s.Window = c.in;
    EXPECT_EQ(Normalize(s).Window, c.want) << c.in.Width << "x" << c.in.Height;
  }
  // Default settings have no window, and normalising keeps it absent.
  EXPECT_EQ(Normalize(Settings{}).Window, std::nullopt);
}

TEST(Normalize, CleansClientRootsAndDerivesClientRoot) {
  testing::TempDir dir;
  fs::create_directories(dir / "live-eq");
  const std::string live = folderText(dir / "live-eq");
  const std::string gone = folderText(dir / "gone");

  Settings s;
  s.ClientRoots = {
      {"live", "  " + live + "/ "},  // trimmed, trailing separator cleaned
      {"test", gone},
      {"staging", live},  // unknown key
      {"local", "   "},   // blank
  };
  auto n = Normalize(s);
  // Only the two known, non-blank keys survive. ClientRoot follows the default live environment
  // because its folder exists.
  EXPECT_EQ(n.ClientRoots, (std::map<std::string, std::string>{{"live", live}, {"test", gone}}));
  EXPECT_EQ(n.ClientRoot, live);

  // A folder that no longer exists stays chosen but is not the current root.
  s.Environment = "test";
  n = Normalize(s);
  EXPECT_EQ(n.ClientRoots.at("test"), gone);
  EXPECT_EQ(n.ClientRoot, "");

  // Not a directory: a file at the chosen path.
  dir.Write("file-eq", "x");
  s.ClientRoots = {{"test", folderText(dir / "file-eq")}};
  EXPECT_EQ(Normalize(s).ClientRoot, "");
}

TEST(Normalize, MakesRelativeFoldersAbsolute) {
  Settings s;
  s.ClientRoots = {{"live", "games/../eq"}};
  auto n = Normalize(s);
  // The dot-dot segment is resolved and the relative path is anchored at the current directory, so
  // "games/../eq" becomes the current directory plus "eq".
  EXPECT_EQ(n.ClientRoots.at("live"), folderText(fs::current_path() / "eq"));
}

TEST(Normalize, MigratesLegacyClientRootOnlyIntoEmptyMap) {
  testing::TempDir dir;
  const std::string legacy = folderText(dir.Path());

  Settings old;
  old.Environment = "test";
  old.ClientRoot = " " + legacy + " ";
  // The legacy folder, trimmed, moves into the empty map under the environment, and ClientRoot is
  // derived from that entry.
  auto n = Normalize(old);
  EXPECT_EQ(n.ClientRoots, (std::map<std::string, std::string>{{"test", legacy}}));
  EXPECT_EQ(n.ClientRoot, legacy);

  // Once any entry exists the legacy member is never a source again.
  Settings mixed = old;
  mixed.ClientRoots = {{"live", legacy}};
  n = Normalize(mixed);
  EXPECT_EQ(n.ClientRoots, (std::map<std::string, std::string>{{"live", legacy}}));
  // The environment is test but the map holds only live, so the derived ClientRoot is empty even
  // though the legacy member still names a folder.
  EXPECT_EQ(n.ClientRoot, "");

  // An unknown environment falls back to "live" before the migration.
  old.Environment = "staging";
  // The environment is normalised first, so the migrated entry lands under live.
  EXPECT_EQ(Normalize(old).ClientRoots, (std::map<std::string, std::string>{{"live", legacy}}));
}

TEST(Normalize, PassesFlagsAndProfileThrough) {
  Settings s;
  s.ThemeChosen = true;
  s.AutoPlayEnabled = true;
  s.MinimizeOnLaunch = false;
  s.BoxStagger = false;
  s.ActiveProfileID = "p-1";
  // Flags and the profile id are kept as given, and an already-normal record compares equal after
  // normalising.
  EXPECT_EQ(Normalize(s), s);
  EXPECT_EQ(Normalize(Settings{}), Settings{});
}

TEST(MergePreferences, ThemeChosenOnlyEverTurnsTrue) {
  struct Case {
    bool currentChosen;
    const char* theme;
    bool argChosen;
    bool want;
  };
  // ThemeChosen becomes true if it already was, if the argument says so, or if the theme differs
  // from the current one; it never goes back to false.
  const Case cases[] = {
      {false, "blood-and-bronze", false, false},  // same theme, not chosen
      {false, "gilded-midnight", false, true},    // another theme
      {false, "blood-and-bronze", true, true},    // chosen explicitly
      {true, "blood-and-bronze", false, true},    // never back to false
  };
  for (const auto& c : cases) {
    Settings current;
    current.ThemeChosen = c.currentChosen;
    // The arguments after the chosen flag are, in order: autoplay, countdown, environment,
    // minimise on launch, box stagger and stagger offset.
    auto m = MergePreferences(current, c.theme, c.argChosen, false, 15, "live", true, true, 40);
    EXPECT_EQ(m.ThemeChosen, c.want) << c.theme << " " << c.argChosen;
    EXPECT_EQ(m.Theme, c.theme);
  }
}

TEST(MergePreferences, TakesArgumentsKeepsTheRestAndNormalises) {
  testing::TempDir dir;
  Settings current;
  current.ClientRoots = {{"test", folderText(dir.Path())}};
  current.ActiveProfileID = "p-7";
  current.Window = WindowState{1, 2, 1000, 700, false};

  // Merged values are normalised, so 99 clamps to 30 and -10 to 0. Folders, profile and window are
  // taken from the current settings.
  auto m =
      MergePreferences(current, "gilded-gold-granite", false, true, 99, "test", false, false, -10);
  EXPECT_EQ(m.Theme, "gilded-gold-granite");
  EXPECT_TRUE(m.AutoPlayEnabled);
  EXPECT_EQ(m.CountdownSeconds, 30);
  EXPECT_EQ(m.Environment, "test");
  EXPECT_FALSE(m.MinimizeOnLaunch);
  EXPECT_FALSE(m.BoxStagger);
  EXPECT_EQ(m.BoxStaggerOffsetPx, 0);
  EXPECT_EQ(m.ClientRoots, current.ClientRoots);
  EXPECT_EQ(m.ClientRoot, folderText(dir.Path())) << "derived for the new environment";
  EXPECT_EQ(m.ActiveProfileID, "p-7");
  EXPECT_EQ(m.Window, current.Window);

  // An unknown theme falls back to the default yet stays marked chosen, and an unknown environment
  // falls back to live.
  auto unknown = MergePreferences(current, "neon", false, false, 15, "staging", true, true, 40);
  EXPECT_EQ(unknown.Theme, "blood-and-bronze");
  EXPECT_TRUE(unknown.ThemeChosen);
  EXPECT_EQ(unknown.Environment, "live");
}

TEST(SetClientRoot, StoresOrRemovesFolderWithoutLegacyMigration) {
  testing::TempDir dir;
  const std::string folder = folderText(dir.Path());

  Settings s;
  s.ClientRoot = "/legacy/eq";  // would migrate if it were ever used again
  // The folder is trimmed and stored for one environment, and the result is a normalised copy that
  // leaves its input untouched.
  auto set = SetClientRoot(s, "live", "  " + folder + "  ");
  EXPECT_EQ(set.ClientRoots, (std::map<std::string, std::string>{{"live", folder}}));
  EXPECT_EQ(set.ClientRoot, folder);
  EXPECT_EQ(s.ClientRoot, "/legacy/eq") << "the input is not changed";
  EXPECT_TRUE(s.ClientRoots.empty());

  // A blank folder removes the entry, and the derived ClientRoot empties with it.
  auto removed = SetClientRoot(set, "live", " ");
  EXPECT_TRUE(removed.ClientRoots.empty());
  EXPECT_EQ(removed.ClientRoot, "");

  // Removing the last entry must not bring the legacy folder back.
  Settings legacyOnly;
  legacyOnly.ClientRoot = folder;
  EXPECT_TRUE(SetClientRoot(legacyOnly, "live", "").ClientRoots.empty());

  // Unknown keys do not survive normalisation.
  EXPECT_TRUE(SetClientRoot(Settings{}, "staging", folder).ClientRoots.empty());
}

TEST(ToJSON, WritesMembersInFixedOrderAndOmitsEmptyOnes) {
  // Collects top-level keys in the order the ordered_json holds them.
  auto keys = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  // Default settings write twelve members; clientRoots and window are left out while empty or
  // absent.
  EXPECT_EQ(keys(ToJSON(Settings{})),
            (std::vector<std::string>{"theme", "themeChosen", "autoPlayEnabled", "countdownSeconds",
                                      "environment", "minimizeOnLaunch", "clientRoot",
                                      "activeProfileId", "boxStagger", "boxStaggerOffsetPx",
                                      "downloadTransfers", "downloadLimitKBps"}));
  Settings full;
  full.ClientRoots = {{"test", "/b"}, {"live", "/a"}};
  full.Window = WindowState{1, 2, 3, 4, true};
  auto j = ToJSON(full);
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{
                "theme", "themeChosen", "autoPlayEnabled", "countdownSeconds", "environment",
                "minimizeOnLaunch", "clientRoot", "clientRoots", "activeProfileId", "boxStagger",
                "boxStaggerOffsetPx", "downloadTransfers", "downloadLimitKBps", "window"}));
  EXPECT_EQ(j["window"].dump(), R"({"x":1,"y":2,"width":3,"height":4,"maximised":true})");
  // clientRoots is written in key order, as the map holds it, whatever order the entries were
  // assigned in.
  EXPECT_EQ(j["clientRoots"].dump(), R"({"live":"/a","test":"/b"})");
}

TEST(LogDegraded, WritesOnlyDegradedErrors) {
  ::testing::internal::CaptureStderr();
  // Only the error carrying the degraded kind is printed, prefixed "settings: " and with its
  // wrapping kept. An ok status and other errors print nothing.
  LogDegraded(Status(Ok()));
  LogDegraded(Error("settings: invalid JSON: x"));
  LogDegraded(Error::Wrap("load", Error(ErrDegraded)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "settings: load: settings degraded to defaults for invalid fields\n");
}

}  // namespace
}  // namespace herald::settings
