#include "profile/store.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/aes_gcm.h"
#include "logging/logging.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "profile/seal.h"
#include "support/temp_dir.h"

namespace herald::profile {
namespace {

namespace fs = std::filesystem;

// Keeps the key as it is (so a test can read and forge profiles.enc), with
// hooks to make either direction fail or misbehave.
class ClearWrapper : public KeyWrapper {
 public:
  std::function<Result<crypto::SecretString>(std::string_view)> onWrap;
  std::function<Result<crypto::SecretString>(std::string_view)> onUnwrap;

  Result<crypto::SecretString> Wrap(std::string_view key) override {
    if (onWrap) return onWrap(key);
    return crypto::SecretString(key);
  }
  Result<crypto::SecretString> Unwrap(std::string_view wrapped) override {
    if (onUnwrap) return onUnwrap(wrapped);
    return crypto::SecretString(wrapped);
  }
};

Profile profile(std::string id, std::string label, std::string_view password = "") {
  Profile p;
  p.ID = std::move(id);
  p.Label = std::move(label);
  p.Account = "acct-" + p.ID;
  p.Password = password;
  p.ServerSelect = "Carvossa";
  return p;
}

std::string ids(const Profiles& doc) {
  std::string out;
  for (const Profile& p : doc.List) out += p.ID + " ";
  return out;
}

void expectCorrupt(const Result<Profiles>& loaded, std::string_view what) {
  ASSERT_FALSE(loaded.has_value()) << what;
  EXPECT_TRUE(Is(loaded.error(), ErrCorruptStore)) << what << ": " << loaded.error().Text();
}

// A store in a folder that does not exist yet, with the system's wrapper.
// No session bus: on Linux the key is kept in the owner-only file.
class StoreTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_ / "user" / "herald"; }
  fs::path keyFile() const { return dir() / kKeyFileName; }
  fs::path encFile() const { return dir() / kEncFileName; }
  std::string read(const fs::path& p) const {
    return tmp_.Read(PathText(fs::relative(p, tmp_.Path())));
  }
  void write(const fs::path& p, std::string_view data) const {
    tmp_.Write(PathText(fs::relative(p, tmp_.Path())), data);
  }

  testing::TempDir tmp_;
  testing::ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  Store store_{dir(), DefaultKeyWrapper()};
};

TEST_F(StoreTest, FirstLoadCreatesAnEmptyStoreThatLaterLoadsRead) {
  auto first = store_.Load();
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(first->Version, 1);
  EXPECT_TRUE(first->List.empty());
  ASSERT_TRUE(fs::exists(keyFile()));
  ASSERT_TRUE(fs::exists(encFile()));
  const std::string key = read(keyFile());
  const std::string enc = read(encFile());

  auto second = store_.Load();
  ASSERT_TRUE(second.has_value()) << second.error().Text();
  EXPECT_EQ(second->Version, 1);
  EXPECT_TRUE(second->List.empty());
  EXPECT_EQ(read(keyFile()), key) << "a load writes nothing";
  EXPECT_EQ(read(encFile()), enc);
  // Nothing else is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);
}

TEST_F(StoreTest, SavedProfilesComeBackInOrderWithPasswords) {
  Profiles doc;
  doc.List.push_back(profile("b", "Zweitname \xE2\x82\xAC", " pass with blanks\t"));
  doc.List.push_back(profile("a", "first", ""));
  doc.List.push_back(profile("c", "quote \" and \\ and \x01", "p\"w\\d"));
  doc.Version = 7;
  ASSERT_TRUE(store_.Save(doc).has_value());

  Store other(dir(), DefaultKeyWrapper());  // a new process reads the same files
  auto loaded = other.Load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(loaded->Version, 7);
  EXPECT_EQ(loaded->List, doc.List);
}

TEST_F(StoreTest, EverySaveUsesAFreshNonceUnderTheSameKey) {
  ASSERT_TRUE(store_.Load().has_value());
  const std::string key = read(keyFile());
  Profiles doc;
  doc.List.push_back(profile("a", "same"));
  ASSERT_TRUE(store_.Save(doc).has_value());
  const std::string first = read(encFile());
  ASSERT_TRUE(store_.Save(doc).has_value());
  const std::string second = read(encFile());
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), second.size());
  EXPECT_EQ(read(keyFile()), key);
}

// Every change to profiles.enc is refused. A change to profiles.key is
// refused too, unless the wrapper itself reads the same key from the changed
// bytes (DPAPI as wine implements it does not check every header field of its
// blob, nor trailing bytes); the store must then open the unchanged document.
TEST_F(StoreTest, AnySingleChangedByteOfEitherFileIsACorruptStore) {
  Profiles doc;
  doc.List.push_back(profile("a", "tank", "pw"));
  ASSERT_TRUE(store_.Save(doc).has_value());
  int keyChangesIgnored = 0;
  for (const fs::path& file : {encFile(), keyFile()}) {
    const std::string original = read(file);
    auto check = [&](const std::string& changed, const std::string& what) {
      write(file, changed);
      auto loaded = store_.Load();
      if (loaded.has_value() && file == keyFile()) {
        ++keyChangesIgnored;
        auto before = store_.Wrapper()->Unwrap(original);
        auto after = store_.Wrapper()->Unwrap(changed);
        EXPECT_TRUE(before && after && *before == *after) << what << " opened the store";
        EXPECT_EQ(loaded->List, doc.List) << what;
        return;
      }
      expectCorrupt(loaded, what);
    };
    const std::string name = PathText(file.filename());
    for (std::size_t i = 0; i < original.size(); ++i) {
      for (unsigned char flip : {0x01, 0xFF}) {
        std::string changed = original;
        changed[i] = static_cast<char>(changed[i] ^ flip);
        check(changed, name + " byte " + std::to_string(i));
      }
    }
    for (std::size_t n : {std::size_t{0}, std::size_t{11}, std::size_t{12}, original.size() - 1}) {
      check(original.substr(0, n), name + " cut to " + std::to_string(n));
    }
    check(original + "x", name + " with a byte added");
    write(file, original);
  }
  RecordProperty("keyChangesIgnoredByTheWrapper", keyChangesIgnored);
  auto intact = store_.Load();
  ASSERT_TRUE(intact.has_value()) << intact.error().Text();
  EXPECT_EQ(intact->List, doc.List);
}

TEST_F(StoreTest, AFileWithoutItsPartnerIsCorruptAndIsNotRecreated) {
  for (const fs::path& gone : {keyFile(), encFile()}) {
    ASSERT_TRUE(store_.Reset().has_value());
    const fs::path kept = gone == keyFile() ? encFile() : keyFile();
    const std::string keptBytes = read(kept);
    fs::remove(gone);
    expectCorrupt(store_.Load(), "without " + PathText(gone.filename()));
    expectCorrupt(store_.Load(), "again without " + PathText(gone.filename()));
    const Status saved = store_.Save(Profiles{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(Is(saved.error(), ErrCorruptStore));
    const Status modified = store_.Modify([](Profiles&) { return Ok(); });
    ASSERT_FALSE(modified.has_value());
    EXPECT_TRUE(Is(modified.error(), ErrCorruptStore));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(read(kept), keptBytes);
  }
}

TEST_F(StoreTest, ResetLeavesAFreshEmptyStoreWithANewKey) {
  Profiles doc;
  doc.List.push_back(profile("a", "tank", "pw"));
  ASSERT_TRUE(store_.Save(doc).has_value());
  const std::string oldKey = read(keyFile());

  write(encFile(), "garbage");
  expectCorrupt(store_.Load(), "garbage");
  ASSERT_TRUE(store_.Reset().has_value());
  auto fresh = store_.Load();
  ASSERT_TRUE(fresh.has_value()) << fresh.error().Text();
  EXPECT_TRUE(fresh->List.empty());
  EXPECT_EQ(fresh->Version, 1);
  EXPECT_NE(read(keyFile()), oldKey);

  fs::remove(keyFile());  // one file already gone
  ASSERT_TRUE(store_.Reset().has_value());
  fs::remove_all(dir());  // both gone, the folder too
  ASSERT_TRUE(store_.Reset().has_value());
  EXPECT_TRUE(store_.Load().has_value());
}

// A kill between writing a temporary file and renaming it leaves the file
// behind; the next process clears such leftovers of both store files, and
// nothing else.
TEST_F(StoreTest, TemporaryFilesOfAnInterruptedSaveAreClearedAtTheFirstLook) {
  fs::create_directories(dir());
  const std::vector<std::string> leftovers = {"profiles.enc.0123456789abcdef.tmp",
                                              "profiles.key.fedcba9876543210.tmp"};
  const std::vector<std::string> others = {"profiles.enc.0123456789abcdeg.tmp", "profiles.enc.tmp",
                                           "notes.0123456789abcdef.tmp"};
  for (const auto& name : leftovers) write(dir() / name, "half a save");
  for (const auto& name : others) write(dir() / name, "not ours");
  ASSERT_TRUE(store_.Load().has_value());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir() / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir() / name)) << name;
}

TEST_F(StoreTest, ResetStopsAtARemovalError) {
  ASSERT_TRUE(store_.Load().has_value());
  const std::string key = read(keyFile());
  std::vector<std::string> asked;
  const Status st = store_.Reset([&](const fs::path& p) -> Status {
    asked.push_back(PathText(p.filename()));
    return Error("remove " + PathText(p.filename()) + ": access denied");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "remove profiles.key: access denied");
  EXPECT_EQ(asked, std::vector<std::string>{"profiles.key"});
  EXPECT_EQ(read(keyFile()), key);

  // A remover that finds a file already gone lets the reset go on.
  asked.clear();
  const Status absent = store_.Reset([&](const fs::path& p) -> Status {
    asked.push_back(PathText(p.filename()));
    (void)platform::Remove(p);
    return platform::Remove(p);  // "not found"
  });
  ASSERT_TRUE(absent.has_value()) << absent.error().Text();
  EXPECT_EQ(asked, (std::vector<std::string>{"profiles.key", "profiles.enc"}));
  EXPECT_NE(read(keyFile()), key);
}

TEST_F(StoreTest, ModifyAbortsOnTheChangesErrorAndWritesNothing) {
  ASSERT_TRUE(store_
                  .Modify([](Profiles& doc) {
                    doc.Upsert(profile("a", "one"));
                    return Ok();
                  })
                  .has_value());
  const std::string enc = read(encFile());
  const Status st = store_.Modify([](Profiles& doc) -> Status {
    doc.Upsert(profile("b", "two"));
    return Error("profile not found");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "profile not found");
  EXPECT_EQ(read(encFile()), enc);
  EXPECT_EQ(ids(*store_.Load()), "a ");
}

TEST_F(StoreTest, ConcurrentModificationsLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const Status st = store_.Modify([&](Profiles& doc) {
          doc.Upsert(profile(std::to_string(t) + "-" + std::to_string(i), "x", "pw"));
          return Ok();
        });
        if (!st) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto loaded = store_.Load();
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->List.size(), std::size_t{kThreads * kEach});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_NE(loaded->Find(std::to_string(t) + "-" + std::to_string(i)), nullptr);
    }
  }
}

TEST_F(StoreTest, APasswordAppearsInTheClearInNoFileOfTheUserFolder) {
  const std::string password = "Zq7!distinctive-password-\xE2\x9C\x93";
  ASSERT_TRUE(logging::Init(dir() / "logs", std::nullopt).has_value());
  ASSERT_TRUE(store_
                  .Modify([&](Profiles& doc) {
                    Profile p = profile(*NewID(), "tank", password);
                    logging::Printf("profile: saved {}", p);  // how a log line would show it
                    doc.Upsert(std::move(p));
                    return Ok();
                  })
                  .has_value());
  auto loaded = store_.Load();
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->List.at(0).Password, password);
  logging::Close();

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.Path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string content = read(entry.path());
    EXPECT_EQ(content.find(password), std::string::npos) << PathText(entry.path());
    EXPECT_EQ(content.find("distinctive"), std::string::npos) << PathText(entry.path());
  }
  EXPECT_GE(files, 3);  // the two store files and the support log
}

// Stores with a wrapper whose key the test knows, to look inside profiles.enc.
class ForgedStoreTest : public StoreTest {
 protected:
  std::shared_ptr<ClearWrapper> wrapper_ = std::make_shared<ClearWrapper>();
  Store clear_{dir(), wrapper_};

  std::string openEnc() {
    const std::string data = read(encFile());
    auto plain = detail::decrypt(read(keyFile()), data);
    EXPECT_TRUE(plain.has_value());
    return plain ? std::string(plain->View()) : "";
  }
  void sealEnc(std::string_view json) { write(encFile(), *detail::encrypt(read(keyFile()), json)); }
};

TEST_F(ForgedStoreTest, TheDocumentIsCompactJSONWithMembersInOrder) {
  ASSERT_TRUE(clear_.Load().has_value());
  EXPECT_EQ(openEnc(), R"({"version":1,"profiles":[]})");
  Profiles doc;
  doc.List.push_back(profile("a", "T\xC3\xA4nk \"1\"", "pw\t1"));
  ASSERT_TRUE(clear_.Save(doc).has_value());
  EXPECT_EQ(openEnc(),
            "{\"version\":1,\"profiles\":[{\"id\":\"a\",\"label\":\"T\xC3\xA4nk \\\"1\\\"\","
            "\"account\":\"acct-a\",\"password\":\"pw\\t1\",\"serverSelect\":\"Carvossa\"}]}");
  // Built with the same sealing under the same additional data.
  const std::string enc = read(encFile());
  EXPECT_EQ(enc.size(), 12 + openEnc().size() + 16);
  EXPECT_FALSE(crypto::AesGcmOpen(read(keyFile()), enc.substr(0, 12), enc.substr(12),
                                  "another additional data, 32 byte")
                   .has_value());
}

TEST_F(ForgedStoreTest, DocumentsAreReadLenientlyButMustFit) {
  ASSERT_TRUE(clear_.Load().has_value());
  sealEnc(R"({"Version":3,"extra":{"x":[1,2]},"PROFILES":[)"
          R"({"ID":"a","label":"one","Password":"pw","serverselect":"s","more":true},)"
          R"({"id":"b","label":null}]})");
  auto loaded = clear_.Load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(loaded->Version, 3);
  ASSERT_EQ(ids(*loaded), "a b ");
  EXPECT_EQ(loaded->List[0].Password, "pw");
  EXPECT_EQ(loaded->List[0].ServerSelect, "s");
  EXPECT_EQ(loaded->List[1].Label, "");

  for (const char* bad :
       {"", "[]", "null", "{", R"({"version":"1","profiles":[]})", R"({"version":1.5})",
        R"({"profiles":{}})", R"({"profiles":[1]})", R"({"profiles":[{"id":7}]})",
        R"({"profiles":[{"password":false}]})", R"({"version":1} trailing)"}) {
    sealEnc(bad);
    expectCorrupt(clear_.Load(), bad);
  }
}

TEST_F(ForgedStoreTest, KeyUnwrapFailures) {
  ASSERT_TRUE(clear_.Load().has_value());
  wrapper_->onUnwrap = [](std::string_view) -> Result<crypto::SecretString> {
    return Error("dpapi unprotect: The data is invalid.");
  };
  auto failed = clear_.Load();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(Is(failed.error(), ErrCorruptStore));
  EXPECT_EQ(failed.error().Text(),
            "profile: corrupt store: unwrap key: dpapi unprotect: The data is invalid.");

  wrapper_->onUnwrap = [](std::string_view wrapped) -> Result<crypto::SecretString> {
    return crypto::SecretString(wrapped.substr(1));
  };
  auto shortKey = clear_.Load();
  ASSERT_FALSE(shortKey.has_value());
  EXPECT_EQ(shortKey.error().Text(), "profile: corrupt store");

  wrapper_->onUnwrap = [](std::string_view) -> Result<crypto::SecretString> {
    return Error::Wrapping("secret service: no answer", {Error(ErrKeyUnavailable)});
  };
  const std::string enc = read(encFile());
  for (const Status& st : {Status(clear_.Load().error()), clear_.Save(Profiles{}),
                           clear_.Modify([](Profiles&) { return Ok(); })}) {
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(Is(st.error(), ErrCorruptStore)) << "an unreachable keyring is no damage";
    EXPECT_TRUE(Is(st.error(), ErrKeyUnavailable));
    EXPECT_EQ(st.error().Text(), "profile: unwrap key: secret service: no answer");
  }
  EXPECT_EQ(read(encFile()), enc);
}

TEST_F(ForgedStoreTest, AFailedCreationLeavesNoFileBehind) {
  wrapper_->onWrap = [](std::string_view) -> Result<crypto::SecretString> {
    return Error("dpapi protect: Access is denied.");
  };
  auto refused = clear_.Load();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "profile: wrap key: dpapi protect: Access is denied.");
  EXPECT_FALSE(fs::exists(keyFile()));
  EXPECT_FALSE(fs::exists(encFile()));

  // profiles.enc cannot be written: a folder took its name after the check.
  wrapper_->onWrap = [this](std::string_view key) -> Result<crypto::SecretString> {
    fs::create_directory(encFile());
    fs::create_directory(encFile() / "occupied");
    return crypto::SecretString(key);
  };
  auto failed = clear_.Load();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Text().starts_with("profile: write enc file: "))
      << failed.error().Text();
  EXPECT_FALSE(fs::exists(keyFile())) << "the key of the half-made store is removed again";
}

TEST_F(ForgedStoreTest, SaveIntoAnEmptyFolderMakesTheStore) {
  Profiles doc;
  doc.List.push_back(profile("a", "one", "pw"));
  ASSERT_TRUE(clear_.Save(doc).has_value());
  EXPECT_TRUE(fs::exists(keyFile()));
  auto loaded = clear_.Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->List, doc.List);
}

}  // namespace
}  // namespace herald::profile
