// The profile operations of the application on a real store in a temporary
// per-user folder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/app.h"
#include "app/app_options.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace herald::app {
namespace {

using testing::RecordingShell;

// Leading blanks, a tab and non-ASCII bytes at the end make this password a probe for trimming or
// re-encoding, and the tests compare the stored value byte for byte.
constexpr std::string_view kSecret = "  Zx9\thunter2-PASSWORD-\xc3\xa9";

class AppProfilesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so both environment guards, the folder, the store and
  // the shell exist before app is built here from newApp, which reads them.
  AppProfilesTest() : app(newApp()) {}

  // A started application on the fixture's folders, with `extra` options.
  std::unique_ptr<App> newApp(std::vector<Option> extra = {}) {
    // Reports an executable path under the temporary folder, matching loader.ExeDir below.
    auto exe = [this]() -> Result<std::filesystem::path> { return dir / "exe" / "launcher"; };
    config::Loader loader;
    loader.ExeDir = dir / "exe";
    loader.UserConfig = dir / "user";
    // The loader is appended to whatever options the caller passes, so every app made here reads
    // its configuration from folders under the temporary directory.
    extra.push_back(AppOptions::WithConfigLoader(loader));
    auto made = App::NewAppWithDeps(store, false, exe, nullptr, std::move(extra));
    // Startup hands over the shared recording shell; a second app made by newApp records its
    // events into the same shell that updates() reads.
    made->Startup(shell);
    return made;
  }

  // Counts profiles:updated events; the tests expect each successful profile change to add exactly
  // one.
  std::size_t updates() const {
    std::size_t n = 0;
    for (const auto& e : shell->Events()) n += e.name == "profiles:updated";
    return n;
  }

  // The stored profiles as the store itself reads them, passwords included.
  profile::Profiles stored() const {
    // A second Store on the same settings folder, with the default key wrapper, decrypts the file
    // apart from the app, so tests see the passwords that the app's answers leave out.
    profile::Store direct(dir / "settings", profile::DefaultKeyWrapper());
    auto doc = direct.Load();
    // EXPECT rather than ASSERT because the helper returns a value; on failure it records the
    // error and returns an empty Profiles.
    EXPECT_TRUE(doc) << doc.error().Text();
    return doc ? *doc : profile::Profiles{};
  }

  // No Secret Service: the key is kept in an owner-only file.
  testing::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  // Unset for the fixture's lifetime, like the bus address above.
  testing::ScopedEnv noOverride{"HERALD_CONFIG_URL", nullptr};
  testing::TempDir dir;
  // The app writes through this shared store, and tests read saved settings back through the same
  // object.
  std::shared_ptr<settings::Store> store = std::make_shared<settings::Store>(dir / "settings");
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  std::unique_ptr<App> app;
};

TEST_F(AppProfilesTest, AddEditActivateAndDelete) {
  // A fresh folder lists no profiles instead of failing.
  auto list = app->ListProfiles();
  ASSERT_TRUE(list) << list.error().Text();
  EXPECT_TRUE(list->empty());

  // Label, account and server select are trimmed on the way in, as the three checks below show;
  // the password is not.
  auto first = app->AddProfile("  Main  ", " warrior ", std::string(kSecret), " Carvossa ");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->Label, "Main");
  EXPECT_EQ(first->Account, "warrior");
  EXPECT_EQ(first->ServerSelect, "Carvossa");
  EXPECT_TRUE(first->HasPassword);
  // An empty password adds a profile without one.
  auto alt = app->AddProfile("Alt", "cleric", "", "");
  ASSERT_TRUE(alt);
  EXPECT_FALSE(alt->HasPassword);
  // List[0] is the first profile added; its stored password keeps its leading blanks and tab
  // unchanged.
  EXPECT_EQ(stored().List[0].Password, kSecret);  // byte for byte, blanks and tab kept

  // An empty password keeps the stored one; the clear flag wins over a new one.
  auto kept = app->UpdateProfile(first->ID, "Main", "warrior", "", "", false);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->HasPassword);
  EXPECT_EQ(stored().List[0].Password, kSecret);
  auto cleared = app->UpdateProfile(first->ID, "Main", "warrior", "new one", "", true);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->HasPassword);
  // An unknown ID fails with a sentence meant for the player and, as the final count shows, emits
  // no update.
  EXPECT_EQ(app->UpdateProfile("nope", "A", "b", "", "", false).error().Text(),
            "That profile no longer exists.");

  // The ID is trimmed before lookup, so the padded form still selects alt.
  ASSERT_TRUE(app->SetActiveProfile(" " + alt->ID + " "));
  auto active = app->GetActiveProfile();
  ASSERT_TRUE(active);
  // second tells whether a profile is chosen; first is that profile's view, equal to what
  // AddProfile returned.
  EXPECT_TRUE(active->second);
  EXPECT_EQ(active->first, *alt);
  EXPECT_EQ(app->SetActiveProfile("missing").error().Text(), "That profile no longer exists.");
  // The choice is visible through GetSettings as well.
  EXPECT_EQ(app->GetSettings()->ActiveProfileID, alt->ID);

  // Deleting the active profile clears the choice.
  ASSERT_TRUE(app->DeleteProfile(alt->ID));
  EXPECT_FALSE(app->GetActiveProfile()->second);
  // The cleared choice is saved, not only hidden: the shared store reads it back empty.
  EXPECT_EQ(store->Load().settings.ActiveProfileID, "");
  EXPECT_EQ(app->DeleteProfile(alt->ID).error().Text(), "That profile no longer exists.");
  ASSERT_TRUE(app->SetActiveProfile(first->ID));
  // A blank ID clears the choice instead of failing like an unknown one.
  ASSERT_TRUE(app->SetActiveProfile("   "));
  EXPECT_FALSE(app->GetActiveProfile()->second);
  EXPECT_EQ(app->ListProfiles()->size(), 1u);
  // Failed calls emit nothing: the refused update, the refused choice and the second delete are
  // not among the eight.
  EXPECT_EQ(updates(), 8u);  // two adds, two updates, three choices, one delete
}

TEST_F(AppProfilesTest, FieldsAreCheckedInOrderAndChangeNothing) {
  const std::string threeByte = "\xe2\x82\xac";  // €
  std::string fourteen;
  // Fourteen three-byte characters make 42 bytes, so a label of only 14 characters is still over
  // the 40 limit, which the message explains as accented letters counting 2 or 3.
  for (int i = 0; i < 14; ++i) fourteen += threeByte;
  struct Case {
    std::string label, account, serverSelect, error;
    // Defaults to a valid password so only the field under test can fail; the last case overrides
    // it.
    std::string password = "pw";
  };
  // Each case has one field wrong, except the one with label, account and server select all wrong,
  // which expects the label message and so shows the label is checked first. A multi-byte control
  // character is refused like a tab, and an account of blanks is trimmed to empty, failing as
  // empty.
  const std::vector<Case> cases = {
      {"", "a", "", "Label must not be empty."},
      {std::string(41, 'x'), "a", "",
       "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."},
      {fourteen, "a", "",
       "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."},
      {"tab\there", "a", "",
       "Label must not contain tabs, line breaks or other control characters."},
      {"next\xc2\x85line", "a", "",
       "Label must not contain tabs, line breaks or other control characters."},
      {"ok", std::string(65, 'a'), "",
       "Account must be at most 64 characters (accented letters and symbols count as 2 or 3)."},
      {"ok", "   ", "", "Account must not be empty."},
      {std::string(41, 'x'), std::string(65, 'a'), "\t",
       "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."},
      {"ok", "a", "Carvossa\t",
       "Server select must not contain tabs, line breaks or other control characters."},
      {"ok", "a", std::string(257, 's'),
       "Server select must be at most 256 characters (accented letters and symbols count as 2 or "
       "3)."},
      {"ok", "a", "",
       "Password must be at most 256 characters (accented letters and symbols count as 2 or 3).",
       std::string(257, 'p')},
  };
  for (const Case& c : cases) {
    auto added = app->AddProfile(c.label, c.account, c.password, c.serverSelect);
    // The label is printed with a failure to name the case.
    ASSERT_FALSE(added) << c.label;
    EXPECT_EQ(added.error().Text(), c.error) << c.label;
  }
  // Every field at exactly its limit is accepted, so each bound is inclusive.
  EXPECT_TRUE(app->AddProfile(std::string(40, 'x'), std::string(64, 'a'), std::string(256, 'p'),
                              std::string(256, 's')));
  EXPECT_TRUE(app->AddProfile(fourteen.substr(0, 39), "a", "", ""));  // 13 characters, 39 bytes
  // Only the two valid adds were stored; no refused case left a profile behind.
  EXPECT_EQ(app->ListProfiles()->size(), 2u);
  auto first = app->ListProfiles()->front();
  // UpdateProfile applies the same password limit as AddProfile.
  EXPECT_EQ(
      app->UpdateProfile(first.ID, "ok", "a", std::string(257, 'p'), "", false).error().Text(),
      "Password must be at most 256 characters (accented letters and symbols count as 2 or 3).");
}

TEST_F(AppProfilesTest, AtMostAHundredProfiles) {
  for (int i = 0; i < 100; ++i) {
    // Distinct labels give distinct profiles; the hundredth add still succeeds.
    ASSERT_TRUE(app->AddProfile("Box " + std::to_string(i), "account", "", ""));
  }
  // The hundred-and-first add is refused, and the count stays at 100.
  auto more = app->AddProfile("One more", "account", "", "");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().Text(),
            "You have 100 profiles, the most the launcher keeps. Delete one to add another.");
  EXPECT_EQ(app->ListProfiles()->size(), 100u);
}

TEST_F(AppProfilesTest, ACorruptStoreIsReportedUntilReset) {
  ASSERT_TRUE(app->AddProfile("Main", "warrior", "pw", ""));
  auto first = app->ListProfiles()->front();
  // A saved choice lets the test show that reset also clears it.
  ASSERT_TRUE(app->SetActiveProfile(first.ID));
  const auto enc = dir / "settings" / "profiles.enc";
  std::string bytes = dir.Read("settings/profiles.enc");
  // Flipping one bit in the middle of the encrypted file is enough for the store to be reported
  // corrupt.
  bytes[bytes.size() / 2] ^= 0x01;
  { std::ofstream(enc, std::ios::binary | std::ios::trunc) << bytes; }

  const std::string prefix = "profile store is corrupt; reset profiles to continue: ";
  // ListProfiles sees the change made on disk after start-up.
  auto list = app->ListProfiles();
  ASSERT_FALSE(list);
  // The error matches errProfileStoreCorrupt and starts with its sentence, and each profile
  // operation below repeats it until reset.
  EXPECT_TRUE(Is(list.error(), errProfileStoreCorrupt));
  EXPECT_TRUE(list.error().Text().starts_with(prefix)) << list.error().Text();
  EXPECT_TRUE(app->AddProfile("x", "y", "", "").error().Text().starts_with(prefix));
  EXPECT_TRUE(app->GetActiveProfile().error().Text().starts_with(prefix));

  const std::size_t before = updates();
  // Reset emits one profiles:updated event, leaves an empty list and clears the saved choice, and
  // settings still load afterwards.
  ASSERT_TRUE(app->ResetProfileStore());
  EXPECT_EQ(updates(), before + 1);
  EXPECT_TRUE(app->ListProfiles()->empty());
  EXPECT_EQ(store->Load().settings.ActiveProfileID, "");
  EXPECT_TRUE(app->GetSettings());
}

// A key wrapper whose key service is out of reach.
class UnreachableKeyService : public profile::KeyWrapper {
 public:
  // Both directions fail the same way, so no key can be wrapped or unwrapped.
  Result<crypto::SecretString> Wrap(std::string_view) override { return down(); }
  Result<crypto::SecretString> Unwrap(std::string_view) override { return down(); }

 private:
  // The refusal wraps profile::ErrKeyUnavailable beneath a message, which the app must report as
  // errProfileStoreUnavailable.
  static Error down() {
    return Error::Wrapping("secret service: the keyring is locked",
                           {Error(profile::ErrKeyUnavailable)});
  }
};

// Settings load whatever state the profile store is in: the active profile
// reads as none while the store cannot be opened, and the saved choice is
// kept for when it opens again. A key out of reach asks for a retry, never a
// reset.
TEST_F(AppProfilesTest, AStoreThatCannotBeOpenedNeverStopsTheSettings) {
  ASSERT_TRUE(app->AddProfile("Main", "warrior", "pw", ""));
  const std::string id = app->ListProfiles()->front().ID;
  ASSERT_TRUE(app->SetActiveProfile(id));
  // Copies of the healthy files, written back after each case.
  const std::string enc = dir.Read("settings/profiles.enc");
  const std::string key = dir.Read("settings/profiles.key");
  struct Case {
    const char* name;
    // Damages the store in place before the app reads it.
    std::function<void()> breakStore;
    std::shared_ptr<profile::KeyWrapper> wrapper;  // null: the system's
    std::string refusal;                           // how ListProfiles starts
  };
  const std::vector<Case> cases = {
      {"a damaged profiles.enc",
       [&] {
         std::string bytes = enc;
         bytes[bytes.size() / 2] ^= 0x01;
         dir.Write("settings/profiles.enc", bytes);
       },
       nullptr, std::string(errProfileStoreCorrupt.text)},
      {"a profiles.key that cannot be read",
       [&] {
         std::filesystem::remove(dir / "settings" / "profiles.key");
         // The key path becomes a folder, so reading it fails although the name still exists.
         std::filesystem::create_directory(dir / "settings" / "profiles.key");
       },
       nullptr, "profile: read key file: "},
      {"a key service that does not answer", [] {}, std::make_shared<UnreachableKeyService>(),
       std::string(errProfileStoreUnavailable.text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakStore();
    // A key wrapper can only be given when an app is made, so that case builds its own app; the
    // others break the fixture's app in place.
    auto broken = c.wrapper ? newApp({AppOptions::WithKeyWrapper(c.wrapper)}) : nullptr;
    App& a = broken ? *broken : *app;
    auto list = a.ListProfiles();
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().Text().starts_with(c.refusal)) << list.error().Text();
    // Only the unreachable key service counts as unavailable; corruption and an unreadable key
    // file do not.
    EXPECT_EQ(Is(list.error(), errProfileStoreUnavailable), c.wrapper != nullptr);
    auto settings = a.GetSettings();
    ASSERT_TRUE(settings) << settings.error().Text();
    // The choice reads as none while the store is broken, yet the saved setting keeps the ID.
    EXPECT_EQ(settings->ActiveProfileID, "");
    EXPECT_EQ(store->Load().settings.ActiveProfileID, id) << "the choice is kept";

    // remove_all because after the second case the key path is a folder.
    std::filesystem::remove_all(dir / "settings" / "profiles.key");
    dir.Write("settings/profiles.key", key);
    dir.Write("settings/profiles.enc", enc);
    // The fixture's app, reading the restored files, reports the saved choice again.
    ASSERT_EQ(app->GetSettings()->ActiveProfileID, id) << "and comes back with the store";
  }
}

TEST_F(AppProfilesTest, GetSettingsForgetsAChoiceOfAMissingProfile) {
  auto s = store->Load().settings;
  // An ID that no stored profile has.
  s.ActiveProfileID = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(store->Save(s));
  auto got = app->GetSettings();
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->ActiveProfileID, "");
  // Unlike a store that cannot be opened, a missing profile makes GetSettings save the cleared
  // choice.
  EXPECT_EQ(store->Load().settings.ActiveProfileID, "");
}

TEST_F(AppProfilesTest, APasswordIsNeverShownOrStoredInTheClear) {
  std::vector<std::string> answers;
  auto added = app->AddProfile("Main", "warrior", std::string(kSecret), "");
  ASSERT_TRUE(added);
  answers.push_back(profile::ToJSON(*added).dump());
  auto updated =
      app->UpdateProfile(added->ID, "Main", "warrior", std::string(kSecret) + "2", "", false);
  ASSERT_TRUE(updated) << updated.error().Text();
  answers.push_back(profile::ToJSON(*updated).dump());
  // Error texts are searched too, not only profile views.
  answers.push_back(
      app->UpdateProfile("missing", "M", "w", std::string(kSecret), "", false).error().Text());
  answers.push_back(app->AddProfile("bad\tlabel", "w", std::string(kSecret), "").error().Text());
  const auto listed = app->ListProfiles();
  ASSERT_TRUE(listed);
  for (const auto& view : *listed) answers.push_back(profile::ToJSON(view).dump());
  ASSERT_TRUE(app->SetActiveProfile(added->ID));
  answers.push_back(profile::ToJSON(app->GetActiveProfile()->first).dump());
  auto s = app->GetSettings();
  ASSERT_TRUE(s) << s.error().Text();
  answers.push_back(settings::ToJSON(*s).dump());

  // The needle leaves out the blanks, tab and non-ASCII bytes at the ends of the secret, so it
  // matches however those might be escaped in JSON.
  const std::string needle = "hunter2-PASSWORD";
  for (const std::string& answer : answers) {
    EXPECT_EQ(answer.find(needle), std::string::npos) << answer;
  }
  // Every regular file under the temporary folder is searched, including the settings, the
  // encrypted store and its key file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find(needle), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace herald::app
