/*
 * Tests the on-disk settings store. NewStore picks its base folder from HERALD_SETTINGS_DIR or the
 * platform configuration folder; Load reads settings.json into normalised settings plus a status;
 * Save writes the whole record; SaveWindow rewrites only the window member and keeps the rest of
 * the file. Loads have three outcomes: success; a degraded load, where bad members take defaults
 * but the result is usable; and a hard error for files that are not a JSON object or cannot be
 * read. After a hard error both saves refuse and leave the file as it was. Writes use owner-only
 * permissions and leave no temporary file.
 */
#include "settings/store.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <limits>

#include "base/strings.h"
#include "platform/system_info.h"
#include "support/temp_dir.h"

namespace herald::settings {
namespace {

namespace fs = std::filesystem;

// A store in a fresh folder, found through HERALD_SETTINGS_DIR as the
// launcher finds it. The base directory itself does not exist yet.
class StoreTest : public ::testing::Test {
 protected:
  // tmp_ is declared before env_, so it is already built when env_'s initialiser reads its path.
  StoreTest() : env_("HERALD_SETTINGS_DIR", PathText(tmp_ / "herald").c_str()) {}

  // Each call makes a new Store, so the loads and saves in one test share only the file on disk.
  Store store() {
    auto s = NewStore();
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  fs::path base() const { return tmp_ / "herald"; }
  void writeFile(std::string_view content) { tmp_.Write("herald/settings.json", content); }
  std::string readFile() const { return tmp_.Read("herald/settings.json"); }

  testing::TempDir tmp_;
  testing::ScopedEnv env_;
};

// The variable is trimmed of surrounding whitespace, and a relative value is made absolute against
// the current directory. A blank value falls back to the configuration folder plus a fixed
// subfolder.
TEST_F(StoreTest, NewStoreUsesTrimmedAbsoluteVariableOrConfigFolder) {
  {
    testing::ScopedEnv padded("HERALD_SETTINGS_DIR", ("  " + PathText(tmp_.Path()) + "\t").c_str());
    EXPECT_EQ(NewStore()->BaseDir(), tmp_.Path());
  }
  {
    testing::ScopedEnv relative("HERALD_SETTINGS_DIR", "rel/dir");
    EXPECT_EQ(NewStore()->BaseDir(), fs::current_path() / "rel/dir");
  }
  {
    testing::ScopedEnv unset("HERALD_SETTINGS_DIR", "   ");
    testing::ScopedEnv config("XDG_CONFIG_HOME", PathText(tmp_.Path()).c_str());
    testing::ScopedEnv appData("APPDATA", PathText(tmp_.Path()).c_str());  // Windows
    EXPECT_EQ(NewStore()->BaseDir(), tmp_.Path() / "TheGildedHerald");
  }
  if (std::string_view(platform::OSName()) == "windows") {
    GTEST_SKIP() << "Windows always knows the user's application data folder, so the "
                    "no-folder case cannot be made there";
  }
  {
    // With no variable and no configuration or home folder, NewStore fails, and the error is not
    // the one about the settings variable.
    testing::ScopedEnv unset("HERALD_SETTINGS_DIR", nullptr);
    testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    testing::ScopedEnv home("HOME", nullptr);
    auto s = NewStore();
    ASSERT_FALSE(s.has_value()) << "no configuration folder can be found";
    EXPECT_FALSE(s.error().Text().starts_with("HERALD_SETTINGS_DIR")) << s.error().Text();
  }
}

TEST_F(StoreTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto loaded = store().Load();
  EXPECT_TRUE(loaded.status.has_value());
  EXPECT_EQ(loaded.settings, Settings{});
  // Loading a missing file creates neither the base folder nor the file.
  EXPECT_FALSE(fs::exists(base()));
}

TEST_F(StoreTest, SaveWritesIndentedMembersInOrder) {
  ASSERT_TRUE(store().Save(Settings{}).has_value());
  // Save writes two-space indented JSON in the fixed member order, with no trailing newline.
  EXPECT_EQ(readFile(), R"({
  "theme": "blood-and-bronze",
  "themeChosen": false,
  "autoPlayEnabled": false,
  "countdownSeconds": 15,
  "environment": "live",
  "minimizeOnLaunch": true,
  "clientRoot": "",
  "activeProfileId": "",
  "boxStagger": true,
  "boxStaggerOffsetPx": 40,
  "downloadTransfers": 4,
  "downloadLimitKBps": 0
})");
}

TEST_F(StoreTest, RoundTripsANormalisedRecord) {
  fs::create_directories(tmp_ / "eq-test");
  Settings s;
  s.Theme = "gilded-midnight";
  s.ThemeChosen = true;
  s.AutoPlayEnabled = true;
  s.CountdownSeconds = 99;  // clamped on save
  s.Environment = "test";
  s.MinimizeOnLaunch = false;
  // The test folder exists, so it becomes ClientRoot. The live folder does not exist, yet its
  // entry is still saved and loaded.
  s.ClientRoots = {{"test", PathText(tmp_ / "eq-test")}, {"live", "/nowhere/eq"}};
  s.ActiveProfileID = "profile-1";
  s.BoxStagger = false;
  s.BoxStaggerOffsetPx = 75;
  s.Window = WindowState{-8, 12, 1280, 720, true};

  ASSERT_TRUE(store().Save(s).has_value());
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value()) << loaded.status.error().Text();
  // Loading returns the normalised form of what was saved; for example, a countdown of 99 comes
  // back as 30.
  EXPECT_EQ(loaded.settings, Normalize(s));
  EXPECT_EQ(loaded.settings.CountdownSeconds, 30);
  EXPECT_EQ(loaded.settings.ClientRoot, PathText(tmp_ / "eq-test"));
}

TEST_F(StoreTest, OwnerOnlyModes) {
  // A preferred separator of "/" stands in as the test for POSIX permission bits.
  if (fs::path::preferred_separator != '/') GTEST_SKIP() << "POSIX permission bits only";
  ASSERT_TRUE(store().Save(Settings{}).has_value());
  // The base folder must be 0700 and the file 0600, and SaveWindow keeps the file at 0600.
  EXPECT_EQ(fs::status(base()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(base() / "settings.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(store().SaveWindow(WindowState{0, 0, 1000, 700, false}).has_value());
  EXPECT_EQ(fs::status(base() / "settings.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testing::EntryNames(base()), std::vector<std::string>{"settings.json"})
      << "no temp file left";
}

TEST_F(StoreTest, ReadsEdgeValuesWithClamping) {
  // Out-of-range numbers are clamped on load: countdown 3 to 5, offset 500 to 200, transfers 0 to
  // 1 and a negative limit to 0. An 800x500 window becomes 960x600, with the missing maximised
  // member read as false.
  writeFile(R"({"countdownSeconds": 3, "boxStaggerOffsetPx": 500,
                "downloadTransfers": 0, "downloadLimitKBps": -5,
                "window": {"x": 7, "y": 9, "width": 800, "height": 500}})");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  EXPECT_EQ(loaded.settings.CountdownSeconds, 5);
  EXPECT_EQ(loaded.settings.BoxStaggerOffsetPx, 200);
  EXPECT_EQ(loaded.settings.DownloadTransfers, 1);
  EXPECT_EQ(loaded.settings.DownloadLimitKBps, 0);
  EXPECT_EQ(loaded.settings.Window, (WindowState{7, 9, 960, 600, false}));
}

// Each file holds one member that does not decode beside a valid theme: that
// member keeps its default, the theme is kept, and the load is degraded.
TEST_F(StoreTest, WrongTypedMemberDegradesOnlyThatMember) {
  struct Case {
    const char* member;
    void (*check)(const Settings&);
  };
  // Strings, fractions and even whole-valued floats such as 20.0 or 2e1 are wrong types for
  // integers, and 0 or a string is wrong for a boolean. A folder map with one non-string value is
  // dropped whole, as is a window with any mistyped member.
  const Case cases[] = {
      {R"("countdownSeconds": "20")", [](const Settings& s) { EXPECT_EQ(s.CountdownSeconds, 15); }},
      {R"("countdownSeconds": 12.5)", [](const Settings& s) { EXPECT_EQ(s.CountdownSeconds, 15); }},
      {R"("countdownSeconds": 20.0)", [](const Settings& s) { EXPECT_EQ(s.CountdownSeconds, 15); }},
      {R"("countdownSeconds": 2e1)", [](const Settings& s) { EXPECT_EQ(s.CountdownSeconds, 15); }},
      {R"("boxStagger": 0)", [](const Settings& s) { EXPECT_TRUE(s.BoxStagger); }},
      {R"("minimizeOnLaunch": "false")",
       [](const Settings& s) { EXPECT_TRUE(s.MinimizeOnLaunch); }},
      {R"("environment": ["test"])", [](const Settings& s) { EXPECT_EQ(s.Environment, "live"); }},
      {R"("activeProfileId": 12)", [](const Settings& s) { EXPECT_EQ(s.ActiveProfileID, ""); }},
      {R"("clientRoots": {"live": "/a", "test": 5})",
       [](const Settings& s) { EXPECT_TRUE(s.ClientRoots.empty()); }},
      {R"("clientRoots": ["/a"])", [](const Settings& s) { EXPECT_TRUE(s.ClientRoots.empty()); }},
      {R"("window": "maximised")", [](const Settings& s) { EXPECT_FALSE(s.Window); }},
      {R"("window": {"x": 1, "y": 2, "width": "1200", "height": 800})",
       [](const Settings& s) { EXPECT_FALSE(s.Window); }},
      {R"("window": {"x": 1, "y": 2, "width": 1200, "height": 800, "maximised": 1})",
       [](const Settings& s) { EXPECT_FALSE(s.Window); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    writeFile(std::string(R"({"theme": "gilded-midnight", )") + c.member + "}");
    auto loaded = store().Load();
    // The status is an error, yet Usable is true: a degraded load still yields settings the caller
    // can use.
    ASSERT_FALSE(loaded.status.has_value());
    EXPECT_TRUE(Is(loaded.status.error(), ErrDegraded));
    EXPECT_EQ(loaded.status.error().Text(), "settings degraded to defaults for invalid fields");
    EXPECT_TRUE(loaded.Usable());
    EXPECT_EQ(loaded.settings.Theme, "gilded-midnight");
    c.check(loaded.settings);
  }
}

// Whole numbers beyond int's range are out-of-range values like any other:
// they clamp to the field's range, and the file stays repairable.
TEST_F(StoreTest, HugeIntegersClampInsteadOfDegrading) {
  // The countdown of 3e9 ends at kMaxCountdownSeconds, the offset of -3e9 at 0, and the x position
  // saturates at the largest int.
  writeFile(R"({"countdownSeconds": 3000000000, "boxStaggerOffsetPx": -3000000000,
                "window": {"x": 99999999999, "y": 0, "width": 1200, "height": 800}})");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value()) << loaded.status.error().Text();
  EXPECT_EQ(loaded.settings.CountdownSeconds, kMaxCountdownSeconds);
  EXPECT_EQ(loaded.settings.BoxStaggerOffsetPx, 0);
  ASSERT_TRUE(loaded.settings.Window.has_value());
  EXPECT_EQ(loaded.settings.Window->X, std::numeric_limits<int>::max());
}

TEST_F(StoreTest, NullsUnknownAndMiscasedMembersKeepDefaultsWithoutDegrading) {
  // Null members read as absent, -0 reads as zero and unknown members are ignored. "Environment"
  // with a capital is not the environment member.
  writeFile(R"({"theme": null, "countdownSeconds": null, "window": null, "clientRoots": null,
                "Environment": "test", "future": {"a": [1, 2]},
                "boxStaggerOffsetPx": -0, "themeChosen": true,
                "clientRoot": "/legacy", "clientRoots": {"live": null, "test": "/t"}})");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value()) << loaded.status.error().Text();
  const Settings& s = loaded.settings;
  EXPECT_EQ(s.Theme, "blood-and-bronze");
  EXPECT_EQ(s.Environment, "live") << "top-level names match exactly";
  EXPECT_EQ(s.CountdownSeconds, 15);
  EXPECT_EQ(s.BoxStaggerOffsetPx, 0);
  EXPECT_TRUE(s.ThemeChosen);
  // A later duplicate wins; a null folder is no folder, so no migration.
  // ("/t" is absolute on POSIX; on Windows it names \t on the current drive.)
  const std::string t = PathText(fs::absolute(fs::path("/t")));
  EXPECT_EQ(s.ClientRoots, (std::map<std::string, std::string>{{"test", t}}));
  EXPECT_FALSE(s.Window);
}

TEST_F(StoreTest, WindowMembersMatchWithoutRegardToCase) {
  // Extra window members such as "monitor" are ignored.
  writeFile(R"({"window": {"X": 4, "Y": 5, "WIDTH": 1000, "Height": 700, "Maximised": true,
                           "monitor": "left"}})");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  EXPECT_EQ(loaded.settings.Window, (WindowState{4, 5, 1000, 700, true}));

  // A null member reads as zero: a null height drops the window.
  writeFile(R"({"window": {"x": 4, "y": 5, "width": 1000, "height": null}})");
  loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  EXPECT_FALSE(loaded.settings.Window);
}

TEST_F(StoreTest, SkipsOneByteOrderMark) {
  // Only one leading mark is skipped; a file holding nothing but the mark appears in the
  // hard-error list below.
  writeFile("\xEF\xBB\xBF{\"theme\": \"gilded-gold-granite\", \"countdownSeconds\": 20}");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value()) << loaded.status.error().Text();
  EXPECT_EQ(loaded.settings.Theme, "gilded-gold-granite");
  EXPECT_EQ(loaded.settings.CountdownSeconds, 20);

  // SaveWindow reads the marked file without error, writes it back starting at "{", and the theme
  // still loads.
  ASSERT_TRUE(store().SaveWindow(WindowState{1, 2, 1000, 700, false}).has_value());
  EXPECT_TRUE(readFile().starts_with("{")) << "rewritten without the mark";
  EXPECT_EQ(store().Load().settings.Theme, "gilded-gold-granite");
}

TEST_F(StoreTest, MigratesLegacyClientRootFromOldFile) {
  fs::create_directories(tmp_ / "eq");
  const std::string folder = PathText(tmp_ / "eq");
  writeFile(R"({"environment": "test", "clientRoot": )" + Quote(folder) + "}");
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  // An old file with only the legacy clientRoot migrates it into the map under the file's
  // environment.
  EXPECT_EQ(loaded.settings.ClientRoots, (std::map<std::string, std::string>{{"test", folder}}));
  EXPECT_EQ(loaded.settings.ClientRoot, folder);

  // Saved once, the map is the source; the folder vanishing empties only the
  // derived ClientRoot.
  ASSERT_TRUE(store().Save(loaded.settings).has_value());
  fs::remove(tmp_ / "eq");
  auto again = store().Load();
  EXPECT_EQ(again.settings.ClientRoots, (std::map<std::string, std::string>{{"test", folder}}));
  EXPECT_EQ(again.settings.ClientRoot, "");
}

// A file that is not a JSON object may be the player's broken hand edit: it is
// reported, and neither save replaces it.
TEST_F(StoreTest, NotAnObjectIsAHardErrorAndNeverOverwritten) {
  // Covers text that is not JSON, non-object values, an empty file, two objects, a trailing comma
  // and a file holding only the mark.
  const char* contents[] = {
      "theme: gilded", "[1, 2]", "\"text\"", "42",
      "null",          "",       "{} {}",    "{\"theme\": \"gilded-midnight\",}",
      "\xEF\xBB\xBF"};
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    writeFile(content);
    auto loaded = store().Load();
    ASSERT_FALSE(loaded.status.has_value());
    EXPECT_FALSE(loaded.Usable());
    EXPECT_FALSE(Is(loaded.status.error(), ErrDegraded));
    EXPECT_TRUE(loaded.status.error().Text().starts_with("settings: "))
        << loaded.status.error().Text();
    EXPECT_EQ(loaded.settings, Settings{});

    auto saved = store().Save(Settings{});
    ASSERT_FALSE(saved.has_value());
    // Save fails with exactly the error Load gave, while SaveWindow prefixes that error with a
    // refusal message.
    EXPECT_EQ(saved.error().Text(), loaded.status.error().Text());

    auto window = store().SaveWindow(WindowState{0, 0, 1000, 700, false});
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().Text(), "settings: refusing to overwrite unreadable settings.json: " +
                                         loaded.status.error().Text());
    EXPECT_FALSE(store().SaveWindow(std::nullopt).has_value());

    // The file bytes stay exactly as written, and no temporary file remains beside them.
    EXPECT_EQ(readFile(), content);
    EXPECT_EQ(testing::EntryNames(base()), std::vector<std::string>{"settings.json"});
  }
}

TEST_F(StoreTest, SaveProceedsOverDegradedFile) {
  // A degraded file does not block Save, which writes the whole record, so the theme from the old
  // file is replaced by the default.
  writeFile(R"({"countdownSeconds": "soon", "theme": "gilded-midnight"})");
  Settings s;
  s.CountdownSeconds = 25;
  ASSERT_TRUE(store().Save(s).has_value());
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  EXPECT_EQ(loaded.settings.CountdownSeconds, 25);
  EXPECT_EQ(loaded.settings.Theme, "blood-and-bronze") << "Save writes the whole record";
}

TEST_F(StoreTest, SaveWindowKeepsOtherMembersVerbatimAndSortsThem) {
  // The file has a mistyped countdown, an unknown member and a capitalised "Window". SaveWindow
  // keeps them all verbatim and sorts top-level keys byte-wise, so "Window" comes first, but
  // leaves nested member order as it was. It replaces only "window", written as x, y, width,
  // height, maximised.
  writeFile(R"({"zeta": {"b": 1, "a": [true, null]}, "countdownSeconds": "soon",
                "theme": "gilded-midnight", "Window": 3, "window": {"x": 1}})");
  ASSERT_TRUE(store().SaveWindow(WindowState{-5, 6, 800, 500, true}).has_value());
  EXPECT_EQ(readFile(), R"({
  "Window": 3,
  "countdownSeconds": "soon",
  "theme": "gilded-midnight",
  "window": {
    "x": -5,
    "y": 6,
    "width": 800,
    "height": 500,
    "maximised": true
  },
  "zeta": {
    "b": 1,
    "a": [
      true,
      null
    ]
  }
})");
  // The window is normalised when read, not when written.
  auto loaded = store().Load();
  // The countdown still fails to decode, so the load is degraded, and the 800x500 window written
  // as given is raised to 960x600 on reading.
  EXPECT_TRUE(Is(loaded.status.error(), ErrDegraded));
  EXPECT_EQ(loaded.settings.Window, (WindowState{-5, 6, 960, 600, true}));

  // Passing no window removes the member entirely.
  ASSERT_TRUE(store().SaveWindow(std::nullopt).has_value());
  EXPECT_EQ(readFile(), R"({
  "Window": 3,
  "countdownSeconds": "soon",
  "theme": "gilded-midnight",
  "zeta": {
    "b": 1,
    "a": [
      true,
      null
    ]
  }
})");
}

TEST_F(StoreTest, SaveWindowCreatesFileAndKeepsPreferences) {
  // With no file present, SaveWindow creates one holding only the window member.
  ASSERT_TRUE(store().SaveWindow(WindowState{3, 4, 1100, 720, false}).has_value());
  EXPECT_EQ(readFile(), R"({
  "window": {
    "x": 3,
    "y": 4,
    "width": 1100,
    "height": 720,
    "maximised": false
  }
})");
  Settings s;
  s.Theme = "gilded-midnight";
  s.Window = WindowState{3, 4, 1100, 720, false};
  ASSERT_TRUE(store().Save(s).has_value());
  // A later SaveWindow keeps the theme that Save wrote.
  ASSERT_TRUE(store().SaveWindow(WindowState{9, 9, 1200, 800, true}).has_value());
  auto loaded = store().Load();
  ASSERT_TRUE(loaded.status.has_value());
  EXPECT_EQ(loaded.settings.Theme, "gilded-midnight");
  EXPECT_EQ(loaded.settings.Window, (WindowState{9, 9, 1200, 800, true}));
}

TEST_F(StoreTest, UnreadableFileRefusesSavesAndLeavesNoTemp) {
  // A directory named settings.json cannot be read as a file, so Load fails with a read error.
  fs::create_directories(base() / "settings.json" / "child");
  auto loaded = store().Load();
  ASSERT_FALSE(loaded.status.has_value());
  EXPECT_TRUE(loaded.status.error().Text().starts_with("read settings: "))
      << loaded.status.error().Text();
  // Save reports the same read error, and SaveWindow's text starts with it; the directory and its
  // child stay in place.
  EXPECT_EQ(store().Save(Settings{}).error().Text(), loaded.status.error().Text());
  auto window = store().SaveWindow(WindowState{0, 0, 1000, 700, false});
  ASSERT_FALSE(window.has_value());
  EXPECT_TRUE(window.error().Text().starts_with("read settings: ")) << window.error().Text();
  EXPECT_TRUE(fs::is_directory(base() / "settings.json" / "child"));
  EXPECT_EQ(testing::EntryNames(base()), std::vector<std::string>{"settings.json"});
}

TEST_F(StoreTest, BaseDirThatCannotBeCreatedFailsBothSaves) {
  // A regular file at the base path stops the folder from being created. Both saves fail, and that
  // file is left untouched.
  tmp_.Write("herald", "a file where the folder belongs");
  auto saved = store().Save(Settings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Text().starts_with("create settings dir: ")) << saved.error().Text();
  auto window = store().SaveWindow(std::nullopt);
  ASSERT_FALSE(window.has_value());
  EXPECT_TRUE(window.error().Text().starts_with("create settings dir: ")) << window.error().Text();
  EXPECT_EQ(tmp_.Read("herald"), "a file where the folder belongs");
}

TEST_F(StoreTest, FolderNameThatIsNotUtf8IsRefusedNotAltered) {
  Settings s;
  // A folder name that is not valid UTF-8 fails while marshalling, before any file is written.
  s.ClientRoots = {{"live", "/games/\xFF\xFE"}};
  auto saved = store().Save(s);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Text().starts_with("marshal settings: ")) << saved.error().Text();
  EXPECT_FALSE(fs::exists(base() / "settings.json"));
}

}  // namespace
}  // namespace herald::settings
