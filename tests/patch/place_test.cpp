/*
 * Tests the step that copies a cached payload to its place in the client folder. placeFromCache
 * writes a ".tmp" file, verifies its size and SHA-256, then renames it over the destination. It
 * creates missing folders and refuses links. On failure it leaves the destination alone and
 * removes the temporary file. copyVerified, sameContent and hashIn are the comparison helpers
 * beside it.
 */
#include "patch/place.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "patch/patch.h"
#include "patch/patch_fixture.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

using testing::countTemps;
using testing::hashOf;
using testing::readFile;

// None of client/Resources/deep exists yet, so placeFromCache has to create every folder above the
// file.
TEST(PlaceFromCache, WritesAVerifiedFileCreatingItsFolders) {
  herald::testing::TempDir dir;
  const fs::path source = dir.Write("cache/payload", "new content");
  const fs::path dest = dir / "client/Resources/deep/file.txt";
  // 11 is the byte length of "new content", and the hash is taken from the same text.
  const Status st = placeFromCache(source, dest, hashOf("new content"), 11);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(readFile(dest), "new content");
  // The count of ".tmp" files stays zero, so the temporary copy was renamed into place, not left
  // beside it.
  EXPECT_EQ(countTemps(dir.Path()), 0);

  // Replacing an existing file.
  dir.Write("cache/second", "second");
  // 6 is the length of "second"; an existing destination is replaced by the rename.
  const Status again = placeFromCache(dir / "cache/second", dest, hashOf("second"), 6);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(readFile(dest), "second");
  EXPECT_EQ(countTemps(dir.Path()), 0);
}

TEST(PlaceFromCache, LeavesTheDestinationAloneUnlessTheCopyVerified) {
  struct Case {
    const char* name;
    std::string sha256;
    std::int64_t size;
    const char* source;  // below the temporary folder
    const char* want;    // the error's text, or its start when ending in ": "
  } cases[] = {
      {"size differs", hashOf("payload"), 8, "cache/payload", "temp verification failed"},
      {"size negative", hashOf("payload"), -1, "cache/payload", "temp verification failed"},
      {"hash differs", hashOf("other"), 7, "cache/payload", "temp verification failed"},
      {"hash empty", "", 7, "cache/payload", "temp verification failed"},
      {"missing source", hashOf("payload"), 7, "cache/missing", "open cache: "},
  };
  // "payload" is 7 bytes, so sizes 8 and -1 fail, as do another file's hash and an empty hash. All
  // of these give "temp verification failed", from the check on the temporary copy. A missing
  // source fails earlier, at opening.
  for (const auto& c : cases) {
    herald::testing::TempDir dir;
    dir.Write("cache/payload", "payload");
    const fs::path dest = dir.Write("client/file.txt", "player's file");
    const Status st = placeFromCache(dir / c.source, dest, c.sha256, c.size);
    ASSERT_FALSE(st) << c.name;
    const std::string_view want = c.want;
    // Texts ending in ": " are compared as a prefix because the rest carries the system's own
    // error text.
    if (want.ends_with(": ")) {
      EXPECT_TRUE(st.error().Text().starts_with(want)) << c.name << ": " << st.error().Text();
    } else {
      EXPECT_EQ(st.error().Text(), want) << c.name;
    }
    // The player's file must be unchanged and no ".tmp" file left, whatever step failed.
    EXPECT_EQ(readFile(dest), "player's file") << c.name;
    EXPECT_EQ(countTemps(dir.Path()), 0) << c.name;
  }
}

TEST(PlaceFromCache, FailedRenameKeepsNoTemporaryFile) {
  herald::testing::TempDir dir;
  const fs::path source = dir.Write("cache/payload", "payload");
  fs::create_directories(dir / "client/file.txt/child");  // a folder cannot be replaced
  // The error text's "rename dest: " prefix shows the copy and verification passed and only the
  // final rename failed.
  const Status st = placeFromCache(source, dir / "client/file.txt", hashOf("payload"), 7);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("rename dest: ")) << st.error().Text();
  EXPECT_TRUE(fs::is_directory(dir / "client/file.txt/child"));
  // The temporary file is removed even when the rename fails, and the folder in the way stays as
  // it was.
  EXPECT_EQ(countTemps(dir.Path()), 0);
}

TEST(PlaceFromCache, RefusesALinkedDestinationOrFolderWithoutWritingThroughIt) {
  // Two cases: the folder above the destination links to "outside", or the destination file itself
  // links to a file there.
  for (const char* linked : {"client/sub", "client/sub/file.txt"}) {
    herald::testing::TempDir dir;
    const fs::path source = dir.Write("cache/payload", "payload");
    const fs::path outside = dir.Write("outside/file.txt", "outside");
    fs::create_directories(dir / "client");
    const bool file = std::string_view(linked).ends_with(".txt");
    // In the file case the folder is real, so only the file is a link.
    if (file) fs::create_directories(dir / "client/sub");
    const auto why = file ? testing::makeFileLink(outside, dir / linked)
                          : testing::makeDirLink(dir / "outside", dir / linked);
    if (why) GTEST_SKIP() << *why;

    const Status st = placeFromCache(source, dir / "client/sub/file.txt", hashOf("payload"), 7);
    ASSERT_FALSE(st) << linked;
    EXPECT_TRUE(Is(st.error(), ErrDestinationIsLink)) << st.error().Text();
    // The outside file keeps its content, so nothing was written through the link.
    EXPECT_EQ(readFile(outside), "outside");
    EXPECT_EQ(countTemps(dir.Path()), 0);
    EXPECT_TRUE(testing::seenAsLink(dir / linked)) << "the link itself stays";
  }
}

TEST(CopyVerified, CopiesAndVerifiesAgainstTheSource) {
  herald::testing::TempDir dir;
  // 3 << 20 is 3,145,728 bytes of 'z', enough to pass through the copy loop more than once.
  const fs::path source = dir.Write("a.txt", std::string(3 << 20, 'z'));  // several buffers
  const Status st = copyVerified(source, dir / "copy/a.txt");
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(readFile(dir / "copy/a.txt"), readFile(source));

  // A missing source fails and leaves no file at the destination, though the "copy" folder already
  // exists.
  const Status missing = copyVerified(dir / "none.txt", dir / "copy/none.txt");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(fs::exists(dir / "copy/none.txt"));
}

// sameContent reports a missing file on either side as different content, not as an error.
TEST(SameContent, SizeAndHash) {
  herald::testing::TempDir dir;
  dir.Write("a", "same");
  dir.Write("b", "same");
  dir.Write("c", "diff");
  dir.Write("d", "longer");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"a", "b", true},
               {"a", "c", false},
               {"a", "d", false},
               {"a", "missing", false},
               {"missing", "a", false}};
  for (const auto& c : cases) {
    auto same = sameContent(dir / c.a, dir / c.b);
    ASSERT_TRUE(same) << same.error().Text();
    EXPECT_EQ(*same, c.same) << c.a << " " << c.b;
  }
}

TEST(HashIn, ExactComparison) {
  herald::testing::TempDir dir;
  const fs::path file = dir.Write("a", "content");
  const std::string hash = hashOf("content");
  // hashIn is true when the file's hash is any entry of the list.
  EXPECT_TRUE(*hashIn(file, {hashOf("x"), hash}));
  EXPECT_FALSE(*hashIn(file, {}));
  // Comparison is exact: the same hash in upper-case hex does not match.
  std::string upper = hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(*hashIn(file, {upper}));
  // A missing file makes the Result itself an error, unlike an empty list, which gives false.
  EXPECT_FALSE(hashIn(dir / "missing", {hash}));
}

}  // namespace
}  // namespace herald::patch
