#include "profile/keywrap_posix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "logging/logging.h"
#include "platform/file.h"
#include "profile/store.h"
#include "support/temp_dir.h"

namespace herald::profile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An in-memory Secret Service that can stop answering.
class FakeService : public SecretService {
 public:
  Status Store(std::string_view id, std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (!answering) return down();
    items[std::string(id)] = std::string(secret);
    return Ok();
  }
  Status Clear(std::string_view id) override {
    std::lock_guard lock(mu_);
    if (!answering) return down();
    items.erase(std::string(id));
    return Ok();
  }
  Result<std::optional<crypto::SecretString>> Lookup(std::string_view id) override {
    std::lock_guard lock(mu_);
    if (!answering) return down();
    auto it = items.find(std::string(id));
    if (it == items.end()) return std::optional<crypto::SecretString>();
    return std::optional<crypto::SecretString>(crypto::SecretString(it->second));
  }

  bool answering = true;
  std::map<std::string, std::string> items;

 private:
  static Error down() {
    return Error::Wrapping("secret service: no answer", {Error(ErrKeyUnavailable)});
  }
  std::mutex mu_;
};

std::string logText(const fs::path& dir) { return *platform::ReadFile(dir / "herald.log"); }

int count(std::string_view text, std::string_view what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

class PosixKeyWrapperTest : public ::testing::Test {
 protected:
  void TearDown() override { logging::Close(); }

  testing::TempDir tmp_;
  std::shared_ptr<FakeService> service_ = std::make_shared<FakeService>();
  std::shared_ptr<PosixKeyWrapper> wrapper_ = std::make_shared<PosixKeyWrapper>(service_);
  Store store_{tmp_ / "herald", wrapper_};
};

TEST_F(PosixKeyWrapperTest, AnsweringServiceKeepsTheKeyAndTheFileOnlyNamesIt) {
  ASSERT_TRUE(store_.Load().has_value());
  ASSERT_EQ(service_->items.size(), 1u);
  const auto& [id, secret] = *service_->items.begin();
  EXPECT_EQ(tmp_.Read("herald/profiles.key"), "herald-key:secret-service\n" + id);
  EXPECT_EQ(crypto::Base64Decode(secret)->size(), 32u);

  // Once the key lives in the service it is never looked for elsewhere.
  service_->answering = false;
  auto down = store_.Load();
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(Is(down.error(), ErrKeyUnavailable));
  EXPECT_FALSE(Is(down.error(), ErrCorruptStore));
  EXPECT_EQ(tmp_.Read("herald/profiles.key"), "herald-key:secret-service\n" + id);
  EXPECT_EQ(service_->items.size(), 1u);

  service_->answering = true;
  EXPECT_TRUE(store_.Load().has_value());

  // The item went missing from the keyring: the key is lost for good.
  service_->items.clear();
  auto lost = store_.Load();
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().Text(),
            "profile: corrupt store: unwrap key: secret service: no key is saved for this store");
}

// A reset takes the old key out of the keyring; when the keyring does not
// answer the reset still happens and the support log says what stayed.
TEST_F(PosixKeyWrapperTest, ResetTakesTheOldKeyOutOfTheKeyring) {
  ASSERT_TRUE(store_.Load().has_value());
  const std::string first = service_->items.begin()->first;
  ASSERT_TRUE(store_.Reset().has_value());
  ASSERT_EQ(service_->items.size(), 1u);
  EXPECT_NE(service_->items.begin()->first, first);

  ASSERT_TRUE(logging::Init(tmp_ / "logs", std::nullopt).has_value());
  service_->answering = false;
  ASSERT_TRUE(store_.Reset().has_value());
  EXPECT_EQ(service_->items.size(), 1u) << "the unanswered keyring keeps its item";
  EXPECT_EQ(count(logText(tmp_ / "logs"), "profile: the old key stays in the keyring"), 1);
}

TEST_F(PosixKeyWrapperTest, WithoutAServiceTheKeyFileHoldsTheKeyAndTheLogSaysSoOnce) {
  ASSERT_TRUE(logging::Init(tmp_ / "logs", std::nullopt).has_value());
  service_->answering = false;
  Profiles doc;
  Profile p;
  p.ID = "a";
  p.Password = "pw";
  doc.List.push_back(p);
  ASSERT_TRUE(store_.Save(doc).has_value());
  const std::string key = tmp_.Read("herald/profiles.key");
  ASSERT_TRUE(key.starts_with("herald-key:file\n"));
  EXPECT_EQ(key.size(), std::string_view("herald-key:file\n").size() + 32);

  // A service that answers later does not take the key over.
  service_->answering = true;
  auto loaded = store_.Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->List, doc.List);
  EXPECT_TRUE(service_->items.empty());
  EXPECT_EQ(tmp_.Read("herald/profiles.key"), key);

  logging::Close();
  EXPECT_EQ(count(logText(tmp_ / "logs"),
                  "profile: no Secret Service answered; profile passwords are protected by file "
                  "permissions only"),
            1);
}

TEST_F(PosixKeyWrapperTest, ForeignOrDamagedKeyFilesAreRefused) {
  for (const char* wrapped :
       {"", "herald-key:filE\n01234567890123456789012345678901", "herald-key:secret-service\n",
        "herald-key:secret-service\n0123456789ABCDEF0123456789abcdef",
        "herald-key:secret-service\n0123456789abcdef0123456789abcdef"}) {
    auto key = wrapper_->Unwrap(wrapped);
    ASSERT_FALSE(key.has_value()) << wrapped;
    EXPECT_FALSE(Is(key.error(), ErrKeyUnavailable)) << wrapped;
  }
}

TEST_F(PosixKeyWrapperTest, StoreFilesAreOwnerOnly) {
  ASSERT_TRUE(store_.Load().has_value());
  EXPECT_EQ(fs::status(tmp_ / "herald").permissions(), fs::perms::owner_all);
  for (const char* name : {"herald/profiles.key", "herald/profiles.enc"}) {
    EXPECT_EQ(fs::status(tmp_ / name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

// The libsecret client must give up quickly, and without starting a bus,
// wherever no Secret Service answers.
class LibsecretTest : public ::testing::Test {
 protected:
  static void expectUnavailable(SecretService& service) {
    const Status stored = service.Store("0123456789abcdef0123456789abcdef", "c2VjcmV0");
    ASSERT_FALSE(stored.has_value());
    EXPECT_TRUE(Is(stored.error(), ErrKeyUnavailable)) << stored.error().Text();
    auto found = service.Lookup("0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(Is(found.error(), ErrKeyUnavailable)) << found.error().Text();
  }
  testing::TempDir tmp_;
};

TEST_F(LibsecretTest, NoSessionBus) {
  testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  auto service = NewLibsecretService();
  expectUnavailable(*service);
  auto stored = service->Store("0123456789abcdef0123456789abcdef", "x");
  EXPECT_EQ(stored.error().Text(), "secret service: no session bus");

  // The system's wrapper then falls back to the key file.
  Store store(tmp_ / "herald", DefaultKeyWrapper());
  ASSERT_TRUE(store.Load().has_value());
  EXPECT_TRUE(tmp_.Read("herald/profiles.key").starts_with("herald-key:file\n"));
}

TEST_F(LibsecretTest, BusAddressThatNobodyListensOn) {
  const std::string address = "unix:path=" + (tmp_ / "no-bus").string();
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  auto service = NewLibsecretService(300ms, 300ms);
  expectUnavailable(*service);
}

TEST_F(LibsecretTest, BusThatAcceptsButNeverAnswers) {
  const fs::path socketPath = tmp_ / "hung-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections queue up and are never served
  const std::string address = "unix:path=" + socketPath.string();
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  auto service = NewLibsecretService(300ms, 300ms);
  expectUnavailable(*service);
  ::close(listener);
}

}  // namespace
}  // namespace herald::profile
