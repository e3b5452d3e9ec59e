// The profile store against a real gnome-keyring-daemon on a private session
// bus: the key lives in the login keyring, a locked keyring is a retry and
// never a corrupt store, and a reset takes the old key out. The daemon has no
// display to prompt on, so every unlock prompt is dismissed at once, as when
// a player closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "profile/keywrap_posix.h"
#include "profile/store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace herald::profile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;

constexpr const char* kPassword = "login password";

class RealKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "gdbus"}) {
      ASSERT_TRUE(testing::OnPath(tool))
          << tool << " is missing: scripts/install-deps.sh installs it";
    }
    for (const char* folder : {"home", "data", "runtime"}) {
      fs::create_directories(dir_ / folder);
      fs::permissions(dir_ / folder, fs::perms::owner_all);
    }
    const std::string socket = (dir_ / "runtime" / "bus").string();
    bus_ = std::make_unique<testing::ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + socket, "--print-address=1"});
    ASSERT_TRUE(bus_->ReadLine(10s).has_value()) << "the session bus did not start";
    env_.push_back(
        std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", (dir_ / "home").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
    unlockByLogin();
  }

  // What a desktop login does: the daemon (re)starts and unlocks the login
  // keyring with the player's password (creating it the first time).
  void unlockByLogin() {
    const std::string command = std::string("printf '%s' '") + kPassword +
                                "' | gnome-keyring-daemon --replace --unlock "
                                "--components=secrets >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 100 && !answers(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(answers()) << "the keyring daemon does not answer";
  }

  // The player locks the login keyring (or the session locks it).
  void lock() {
    ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets "
                          "--object-path /org/freedesktop/secrets "
                          "--method org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
              0);
  }

  static bool answers() {
    return std::system(
               "gdbus call --session --dest org.freedesktop.secrets "
               "--object-path /org/freedesktop/secrets "
               "--method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1") == 0;
  }

  std::string itemId() const {
    const std::string key = dir_.Read("store/profiles.key");
    return key.substr(std::string_view("herald-key:secret-service\n").size());
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::ChildProcess> bus_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::shared_ptr<SecretService> service_ = NewLibsecretService(2s, 20s);
  Store store_{dir_ / "store", std::make_shared<PosixKeyWrapper>(service_)};
};

// One story per process: the bus and keyring connections a process opens
// are shared for its life, and each test starts a bus of its own.
TEST_F(RealKeyringTest, ALockedKeyringIsARetryAndAResetTakesTheOldKeyOut) {
  Profiles doc;
  doc.List.push_back(Profile{.ID = "a",
                             .Label = "Main",
                             .Account = "warrior",
                             .Password = crypto::SecretString(std::string_view("pw"))});
  ASSERT_TRUE(store_.Save(doc).has_value());
  ASSERT_TRUE(dir_.Read("store/profiles.key").starts_with("herald-key:secret-service\n"))
      << "the key lives in the keyring";

  lock();
  auto locked = store_.Load();
  ASSERT_FALSE(locked.has_value());
  EXPECT_TRUE(Is(locked.error(), ErrKeyUnavailable)) << locked.error().Text();
  EXPECT_FALSE(Is(locked.error(), ErrCorruptStore)) << locked.error().Text();
  EXPECT_NE(locked.error().Text().find("locked"), std::string::npos) << locked.error().Text();

  // A new login restarts and unlocks the keyring; the running launcher
  // reaches the new daemon.
  unlockByLogin();
  auto back = store_.Load();
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->List, doc.List);

  // A reset takes the old key out of the keyring.
  const std::string first = itemId();
  auto found = service_->Lookup(first);
  ASSERT_TRUE(found.has_value() && found->has_value());

  ASSERT_TRUE(store_.Reset().has_value());
  EXPECT_NE(itemId(), first);
  auto gone = service_->Lookup(first);
  ASSERT_TRUE(gone.has_value()) << gone.error().Text();
  EXPECT_FALSE(gone->has_value()) << "the old key left the keyring";

  // The key deleted from an unlocked keyring is lost for good.
  ASSERT_TRUE(service_->Clear(itemId()).has_value());
  auto lost = store_.Load();
  ASSERT_FALSE(lost.has_value());
  EXPECT_TRUE(Is(lost.error(), ErrCorruptStore)) << lost.error().Text();
}

}  // namespace
}  // namespace herald::profile
