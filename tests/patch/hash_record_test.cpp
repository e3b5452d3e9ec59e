/*
 * Tests HashRecord, which caches SHA-256 hashes of files under a client folder in a JSON record
 * kept in a store folder. Each entry holds a relative path, a hash and a stamp of size,
 * modification and change times, device and file id. Load reads the record for one folder, Hash
 * answers from it while a file's stamp still matches and reads the file otherwise, and Save writes
 * the entries looked up since the last save. Tests tell an answer from the record apart from a
 * real read by forging the saved hashes. The clock given to Load decides when a file is old enough
 * to remember.
 */
#include "patch/hash_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "crypto/sha256.h"
#include "patch/patch_fixture.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::hashOf;

// Sixty-four lower-case hex digits, the form a valid entry's hash takes. The entry cases below
// show that upper-case or shorter strings void the record.
const std::string kForged(64, 'f');  // a hash no test file has

class HashRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root and store sit under the canonical form of the temporary folder, so the paths the tests
    // build match that form.
    auto canonical = platform::CanonicalFolder(tmp_.Path());
    ASSERT_TRUE(canonical) << canonical.error().Text();
    root_ = *canonical / "client";
    store_ = *canonical / "hashes";
  }

  // A record whose clock says every file is long settled, unless a test
  // moves `now_`.
  HashRecord load(const fs::path& root) {
    // The lambda reads `now_` at each call, so a test that changes `now_` before loading changes
    // what the record sees as settled.
    return HashRecord::Load(store_, root, [this] { return now_; });
  }
  HashRecord load() { return load(root_); }

  fs::path write(const std::string& rel, std::string_view content) {
    return tmp_.Write("client/" + rel, content);
  }

  static std::string hashWith(HashRecord& record, const fs::path& path) {
    auto sha = record.Hash(path);
    EXPECT_TRUE(sha) << sha.error().Text();
    // On failure the expectation above has already reported the error, and the empty string then
    // fails the caller's comparison as well.
    return sha.value_or("");
  }

  // The record file: the only file in the store.
  fs::path recordFile() const {
    // The record picks its own file name, so it is found as the one file in the store.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(store_)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
  }
  ordered_json readRecord() const { return ordered_json::parse(testing::readFile(recordFile())); }
  void writeRecord(const std::string& text) const {
    // Overwrites that same file by name, so the next Load reads the altered text.
    tmp_.Write("hashes/" + PathText(recordFile().filename()), text);
  }

  std::vector<std::string> recordedPaths() const {
    std::vector<std::string> paths;
    // Before any save there is no store folder and so no entries.
    if (!fs::exists(store_)) return paths;
    const ordered_json doc = readRecord();
    for (const auto& e : doc["entries"]) paths.push_back(e["path"].get<std::string>());
    return paths;
  }

  // Waits until the file system's clock has moved past the times of `s`, so
  // that a change made now moves them.
  void waitForTick(const platform::FileStamp& s) {
    // Rewrites a probe file up to 5000 times, 1 ms apart, until its change time passes the later
    // of the two times in `s`.
    for (int i = 0; i < 5000; ++i) {
      fs::remove(tmp_ / "tick");
      auto probe = platform::StatFile(tmp_.Write("tick", "x"));
      if (probe && probe->ctimeNs > std::max(s.ctimeNs, s.mtimeNs)) return;
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the file system's clock did not move";
  }

  herald::testing::TempDir tmp_;
  fs::path root_;
  fs::path store_;
  // An hour ahead of the real clock, so files written during a test are long settled.
  Time now_ = std::chrono::system_clock::now() + 1h;
};

TEST_F(HashRecordTest, AnswersUnchangedFilesFromTheRecordWithoutReadingThem) {
  const fs::path a = write("a.txt", "alpha");
  const fs::path b = write("Resources/b.txt", "bravo");
  {
    HashRecord record = load();
    EXPECT_EQ(hashWith(record, a), hashOf("alpha"));
    EXPECT_EQ(hashWith(record, b), hashOf("bravo"));
    ASSERT_TRUE(record.Save());
  }
  // Entries are sorted by byte order: "R" (0x52) comes before "a" (0x61), so "Resources/b.txt"
  // precedes "a.txt".
  EXPECT_EQ(recordedPaths(), (std::vector<std::string>{"Resources/b.txt", "a.txt"}));

  // The remembered hashes are forged: only an answer from the record can
  // return them.
  ordered_json doc = readRecord();
  for (auto& e : doc["entries"]) e["sha256"] = kForged;
  writeRecord(doc.dump());
  HashRecord record = load();
  EXPECT_EQ(hashWith(record, a), kForged);
  EXPECT_EQ(hashWith(record, b), kForged);

  // Nothing changed, so saving leaves the file alone.
  fs::remove(recordFile());
  ASSERT_TRUE(record.Save());
  EXPECT_TRUE(fs::is_empty(store_));
}

// Each case changes one field of the saved entry by one, which must be enough for the stamp not to
// match. A path differing only in case does not match either.
TEST_F(HashRecordTest, AnyDifferenceInTheStampMeansReadingTheFileAgain) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> alter;  // the remembered entry
    bool fromRecord;
  } cases[] = {
      {"nothing differs", [](ordered_json&) {}, true},
      {"size", [](ordered_json& e) { e["size"] = e["size"].get<std::int64_t>() + 1; }, false},
      {"modification time",
       [](ordered_json& e) { e["mtimeNs"] = e["mtimeNs"].get<std::int64_t>() + 1; }, false},
      {"change time", [](ordered_json& e) { e["ctimeNs"] = e["ctimeNs"].get<std::int64_t>() + 1; },
       false},
      {"device", [](ordered_json& e) { e["device"] = e["device"].get<std::uint64_t>() + 1; },
       false},
      {"file id", [](ordered_json& e) { e["fileId"] = e["fileId"].get<std::uint64_t>() + 1; },
       false},
      {"path", [](ordered_json& e) { e["path"] = "A.txt"; }, false},
  };
  const fs::path a = write("a.txt", "alpha");
  {
    HashRecord record = load();
    hashWith(record, a);
    ASSERT_TRUE(record.Save());
  }
  const ordered_json saved = readRecord();
  for (const auto& c : cases) {
    ordered_json doc = saved;
    // The forged hash is set before each alteration, so a match answers kForged and a mismatch
    // answers the real hash.
    doc["entries"][0]["sha256"] = kForged;
    c.alter(doc["entries"][0]);
    writeRecord(doc.dump());
    HashRecord record = load();
    EXPECT_EQ(hashWith(record, a), c.fromRecord ? kForged : hashOf("alpha")) << c.name;
  }
}

// Both changes keep the size and restore the modification time, so only the change time, or the
// file id after a rename, can show that the file differs.
TEST_F(HashRecordTest, RewrittenOrReplacedFilesAreHashedAgain) {
  struct Case {
    const char* name;
    // Changes the file to "ALPHA" with its size and modification time kept.
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"rewritten in place, time restored", [this](const fs::path&) { write("a.txt", "ALPHA"); }},
      {"replaced by a rename",
       [this](const fs::path& a) {
         const fs::path next = write("a.txt.next", "ALPHA");
         ASSERT_TRUE(platform::Rename(next, a));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path a = write("a.txt", "alpha");
    HashRecord first = load();
    EXPECT_EQ(hashWith(first, a), hashOf("alpha"));
    ASSERT_TRUE(first.Save());

    const platform::FileStamp before = *platform::StatFile(a);
    // Without this wait the change could land in the same tick and leave the change time as it
    // was.
    waitForTick(before);
    c.change(a);
    ASSERT_TRUE(platform::SetModTime(a, Time{} + std::chrono::nanoseconds(before.mtimeNs)));
    const platform::FileStamp after = *platform::StatFile(a);
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.mtimeNs, before.mtimeNs);

    HashRecord second = load();
    EXPECT_EQ(hashWith(second, a), hashOf("ALPHA"));
    // The record that hashed "alpha" earlier must not trust its own in-memory entry either.
    EXPECT_EQ(hashWith(first, a), hashOf("ALPHA")) << "the record in memory as well";
    // Clearing the store makes the next case start cold.
    fs::remove_all(store_);
  }
}

TEST_F(HashRecordTest, FreshFilesAreNotRememberedUntilTheyHaveAged) {
  // A file written in the same clock tick as the hashing could change again
  // without moving its stamp: it is hashed every time until it has aged.
  const fs::path a = write("a.txt", "alpha");
  // With the clock at real time, the just-written file is fresh and so is not remembered.
  now_ = std::chrono::system_clock::now();
  HashRecord record = load();
  EXPECT_EQ(hashWith(record, a), hashOf("alpha"));
  const platform::FileStamp before = *platform::StatFile(a);
  write("a.txt", "ALPHA");
  ASSERT_TRUE(platform::SetModTime(a, Time{} + std::chrono::nanoseconds(before.mtimeNs)));
  EXPECT_EQ(hashWith(record, a), hashOf("ALPHA"));
  ASSERT_TRUE(record.Save());
  // Nothing was remembered, since the file never aged.
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{});

  struct Case {
    const char* name;
    std::chrono::nanoseconds mtimeAhead;   // the modification time, after the real clock
    std::chrono::nanoseconds sinceChange;  // the record's clock, after the change time
    bool remembered;
  } cases[] = {
      {"changed just now", 0s, 0s, false},
      {"changed a second ago", 0s, 1s, false},
      {"changed a minute ago", 0s, 1min, true},
      {"modified in the future", 1h, 1min, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the modification time also moves the change time, which is why the clock below is
    // set from the stamp read afterwards.
    ASSERT_TRUE(platform::SetModTime(a, std::chrono::system_clock::now() + c.mtimeAhead));
    const platform::FileStamp s = *platform::StatFile(a);
    // The record's clock is placed `sinceChange` after the file's change time. Only "a minute ago"
    // is remembered; a modification time in the future blocks it even then.
    now_ = Time{} + std::chrono::nanoseconds(s.ctimeNs) + c.sinceChange;
    HashRecord fresh = load();
    EXPECT_EQ(hashWith(fresh, a), hashOf("ALPHA"));
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(recordedPaths().size(), c.remembered ? 1u : 0u);
    fs::remove_all(store_);
  }
}

TEST_F(HashRecordTest, ABadRecordIsIgnoredAsAWhole) {
  // Each record holds a forged but otherwise valid entry for a.txt, so a
  // record used even in part answers the forged hash.
  struct Case {
    const char* name;
    std::function<std::string(ordered_json)> text;  // of the forged record
  } cases[] = {
      {"empty", [](ordered_json) { return std::string(); }},
      {"truncated", [](ordered_json d) { return d.dump().substr(0, 40); }},
      {"not an object", [](ordered_json d) { return ordered_json::array({d}).dump(); }},
      {"another version",
       [](ordered_json d) {
         d["version"] = 2;
         return d.dump();
       }},
      {"version as text",
       [](ordered_json d) {
         d["version"] = "1";
         return d.dump();
       }},
      {"no version",
       [](ordered_json d) {
         d.erase("version");
         return d.dump();
       }},
      {"another folder",
       [](ordered_json d) {
         d["root"] = "/elsewhere";
         return d.dump();
       }},
      {"no folder",
       [](ordered_json d) {
         d.erase("root");
         return d.dump();
       }},
      {"entries not a list",
       [](ordered_json d) {
         d["entries"] = d["entries"][0];
         return d.dump();
       }},
      {"nested too deep",
       [](ordered_json d) {
         // Inserts a key holding 100 nested arrays right after the opening brace. This is still
         // valid JSON, but it must be refused for its depth.
         return d.dump().insert(1, "\"x\":" + std::string(100, '[') + std::string(100, ']') + ",");
       }},
  };
  struct EntryCase {
    const char* name;
    std::function<void(ordered_json&)> alter;  // an extra entry, a copy of the forged one
  } entryCases[] = {
      {"upper-case hash", [](ordered_json& e) { e["sha256"] = std::string(64, 'F'); }},
      {"short hash", [](ordered_json& e) { e["sha256"] = std::string(63, 'f'); }},
      {"hash not hex", [](ordered_json& e) { e["sha256"] = std::string(63, 'f') + "g"; }},
      {"negative size", [](ordered_json& e) { e["size"] = -1; }},
      {"negative device", [](ordered_json& e) { e["device"] = -1; }},
      {"fractional file id", [](ordered_json& e) { e["fileId"] = 1.5; }},
      {"no change time", [](ordered_json& e) { e.erase("ctimeNs"); }},
      {"empty path", [](ordered_json& e) { e["path"] = ""; }},
      {"same path twice", [](ordered_json&) {}},
      {"not an object", [](ordered_json& e) { e = 7; }},
  };
  const fs::path a = write("a.txt", "alpha");
  write("b.txt", "bravo");
  {
    HashRecord record = load();
    hashWith(record, a);
    ASSERT_TRUE(record.Save());
  }
  ordered_json forged = readRecord();
  forged["entries"][0]["sha256"] = kForged;
  {
    writeRecord(forged.dump());
    HashRecord record = load();
    // This confirms the forged record is used when intact, so each failure below comes from its
    // one fault.
    ASSERT_EQ(hashWith(record, a), kForged) << "the forged record itself is used";
  }
  auto check = [&](const char* name, const std::string& text) {
    writeRecord(text);
    HashRecord record = load();
    EXPECT_EQ(hashWith(record, a), hashOf("alpha")) << name;
  };
  for (const auto& c : cases) check(c.name, c.text(forged));
  for (const auto& c : entryCases) {
    ordered_json doc = forged;
    ordered_json extra = doc["entries"][0];
    c.alter(extra);
    // The faulty copy is appended beside the good forged entry. One bad entry, or a second entry
    // for the same path, voids the whole record, so the real hash comes back.
    doc["entries"].push_back(extra);
    check(c.name, doc.dump());
  }
}

TEST_F(HashRecordTest, EachFolderHasItsOwnRecord) {
  const fs::path other = *platform::CanonicalFolder(tmp_.Path()) / "other";
  const fs::path a = write("a.txt", "alpha");
  const fs::path otherA = tmp_.Write("other/a.txt", "another alpha");
  // Two rounds check that saving one folder's record leaves the other's in place.
  for (int round = 0; round < 2; ++round) {
    HashRecord mine = load();
    HashRecord theirs = load(other);
    EXPECT_EQ(hashWith(mine, a), hashOf("alpha"));
    EXPECT_EQ(hashWith(theirs, otherA), hashOf("another alpha"));
    // A file outside the record's folder is still hashed but not remembered, so each record ends
    // with only "a.txt".
    EXPECT_EQ(hashWith(mine, otherA), hashOf("another alpha")) << "outside the folder";
    ASSERT_TRUE(mine.Save());
    ASSERT_TRUE(theirs.Save());
  }
  int files = 0;
  for (const auto& e : fs::directory_iterator(store_)) {
    ++files;
    const auto doc = ordered_json::parse(testing::readFile(e.path()));
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["path"], "a.txt");
  }
  EXPECT_EQ(files, 2);
}

TEST_F(HashRecordTest, SavingKeepsOnlyTheFilesLookedUpSinceTheLastSave) {
  const fs::path a = write("a.txt", "alpha");
  const fs::path b = write("b.txt", "bravo");
  HashRecord record = load();
  hashWith(record, a);
  hashWith(record, b);
  ASSERT_TRUE(record.Save());
  EXPECT_EQ(recordedPaths(), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Only b.txt was looked up since the last save, so a.txt drops out of the record.
  hashWith(record, b);
  ASSERT_TRUE(record.Save());
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{"b.txt"});

  HashRecord reloaded = load();
  // A reloaded record follows the same rule: only a.txt, looked up after the load, is kept.
  hashWith(reloaded, a);
  ASSERT_TRUE(reloaded.Save());
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{"a.txt"});
}

TEST_F(HashRecordTest, AnythingButARegularFileIsHashedAsBeforeAndNeverRemembered) {
  const fs::path a = write("a.txt", "alpha");
  const fs::path missing = root_ / "missing.txt";
  HashRecord record = load();

  auto gone = record.Hash(missing);
  auto direct = crypto::SHA256File(missing);
  ASSERT_FALSE(gone);
  ASSERT_FALSE(direct);
  // A missing file fails with exactly the error of hashing it directly.
  EXPECT_EQ(gone.error().Text(), direct.error().Text());
  EXPECT_FALSE(record.Hash(root_ / "Resources"));
  EXPECT_FALSE(record.Hash(root_)) << "the folder itself";

  const fs::path link = root_ / "link.txt";
  if (auto why = testing::makeFileLink(a, link)) {
    // Printed rather than skipped, so the checks that follow still run.
    std::cout << "links not checked: " << *why << "\n";
  } else {
    // A link is hashed through to its target but is never remembered, as the empty record below
    // shows.
    EXPECT_EQ(hashWith(record, link), hashOf("alpha"));
  }
  ASSERT_TRUE(record.Save());
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{});
}

TEST_F(HashRecordTest, AFailedSaveIsReturnedAndTriedAgainByTheNextSave) {
  const fs::path a = write("a.txt", "alpha");
  // A plain file where the store folder belongs makes the save fail.
  tmp_.Write("hashes", "a file where the folder belongs");
  HashRecord record = load();
  EXPECT_EQ(hashWith(record, a), hashOf("alpha"));
  const Status failed = record.Save();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Text().starts_with("save hash record: ")) << failed.error().Text();

  // With the obstacle gone, a.txt is looked up again and the next save succeeds.
  fs::remove(store_);
  hashWith(record, a);
  ASSERT_TRUE(record.Save());
  EXPECT_EQ(recordedPaths(), std::vector<std::string>{"a.txt"});
}

TEST_F(HashRecordTest, ADisabledRecordHashesEveryTimeAndWritesNothing) {
  const fs::path a = write("a.txt", "alpha");
  // A default-constructed record and one loaded with an empty store path both hash on every call
  // and never create the store.
  HashRecord records[] = {HashRecord(), HashRecord::Load("", root_)};
  for (HashRecord& record : records) {
    EXPECT_EQ(hashWith(record, a), hashOf("alpha"));
    ASSERT_TRUE(record.Save());
  }
  EXPECT_FALSE(fs::exists(store_));
}

TEST_F(HashRecordTest, ManyThreadsHashAtOnce) {
  constexpr int kFiles = 300;
  constexpr int kThreads = 8;
  std::vector<fs::path> paths;
  std::vector<std::string> want;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content = "content of file " + std::to_string(i);
    // The 300 files are spread over seven subfolders, d0 to d6.
    paths.push_back(write("d" + std::to_string(i % 7) + "/f" + std::to_string(i), content));
    want.push_back(hashOf(content));
  }
  // Cold, then from the record.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HashRecord record = load();
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; n < kFiles; ++n) {
          // Each thread starts 37 files further along than the one before, so threads hash
          // different files at the same time.
          const int i = (n + t * 37) % kFiles;
          auto sha = record.Hash(paths[i]);
          // Each thread counts failures in its own slot, so the threads share no counter.
          if (!sha || *sha != want[i]) ++wrong[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 0), kThreads);
    ASSERT_TRUE(record.Save());
    // All 300 files are remembered, both after the cold round and after the round answered from
    // the record.
    EXPECT_EQ(recordedPaths().size(), std::size_t{kFiles});
  }
}

}  // namespace
}  // namespace herald::patch
