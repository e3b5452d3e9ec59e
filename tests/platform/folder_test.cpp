// Folders held open and the entries opened through them: one name per step,
// never through a link, described by the file that was opened.
#include "platform/folder.h"

#include <gtest/gtest.h>

#include "platform/syserror.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace herald::platform {
namespace {

// Reads up to 1024 bytes, and a read error becomes its text so the comparison shows it.
std::string readAll(File& file) {
  auto text = ReadAtMost(file, 1024);
  return text ? *text : text.error().Text();
}

// The error of a step that must fail.
template <class T>
Error failure(const Result<T>& step) {
  // A step that succeeded becomes an error reading "opened", which matches no Is or IsNotExist
  // check, so the expectation fails with that text.
  return step ? Error("opened") : step.error();
}

TEST(Folder, OpensOneNameAtATimeAndNeverThroughALink) {
  testing::TempDir dir;
  dir.Write("root/sub/file.txt", "inside");
  dir.Write("outside/secret.txt", "secret");
  // When a link cannot be made, the helper returns the reason and the test is skipped rather than
  // failed.
  if (auto why = testing::MakeFileLink(dir / "outside/secret.txt", dir / "root/file-link")) {
    GTEST_SKIP() << *why;
  }
  if (auto why = testing::MakeDirLink(dir / "outside", dir / "root/dir-link")) {
    GTEST_SKIP() << *why;
  }
  EXPECT_FALSE(Folder::Open(dir / "root/sub/file.txt")) << "a file is no folder";
  auto root = Folder::Open(dir / "root");
  ASSERT_TRUE(root) << root.error().Text();

  auto sub = root->Subfolder("sub");
  ASSERT_TRUE(sub) << sub.error().Text();
  EXPECT_EQ(sub->Path(), dir / "root" / "sub");
  auto file = sub->OpenRead("file.txt");
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(readAll(*file), "inside");
  auto info = file->Info();
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_TRUE(info->isRegular);
  EXPECT_EQ(info->size, 6u);
  // A file with a single name has one link; the next test gives a file two names.
  EXPECT_EQ(info->links, 1u);
  auto folder = root->OpenRead("sub");
  ASSERT_TRUE(folder) << folder.error().Text();
  auto folderInfo = folder->Info();
  ASSERT_TRUE(folderInfo) << folderInfo.error().Text();
  EXPECT_TRUE(folderInfo->isDir) << "a folder opens too; the caller looks at what it is";

  for (const Error& refused :
       {failure(root->OpenRead("file-link")), failure(root->OpenRead("dir-link")),
        failure(root->Subfolder("dir-link")), failure(root->Subfolder("file-link"))}) {
    // Both calls refuse both kinds of link with ErrIsLink, whether the link points at a file or a
    // folder.
    EXPECT_TRUE(Is(refused, ErrIsLink)) << refused.Text();
  }
  for (const Error& missing :
       {failure(root->Subfolder("absent")), failure(root->OpenRead("absent")),
        failure(sub->Subfolder("file.txt"))}) {
    // A missing name, and a regular file asked for as a folder, report not-exist and never the
    // link error.
    EXPECT_TRUE(IsNotExist(missing)) << missing.Text();
    EXPECT_FALSE(Is(missing, ErrIsLink)) << missing.Text();
  }
  // A name of several steps would walk past the checks of the steps between.
  using namespace std::string_view_literals;
  // The string_view literals keep the embedded NUL in "a\0b", which a plain C string would cut to
  // "a".
  for (std::string_view name : {""sv, "."sv, ".."sv, "sub/file.txt"sv, "sub\\file.txt"sv,
                                "dir-link/secret.txt"sv, "a\0b"sv}) {
    EXPECT_FALSE(root->OpenRead(name)) << name;
    EXPECT_FALSE(root->Subfolder(name)) << name;
  }
}

TEST(Folder, InfoCountsTheNamesOfTheFileOpened) {
  testing::TempDir dir;
  dir.Write("root/first.txt", "shared");
  std::error_code ec;
  // Makes two names for one file; the error_code overload lets the test skip where hard links
  // cannot be made.
  std::filesystem::create_hard_link(dir / "root/first.txt", dir / "root/second.txt", ec);
  if (ec) GTEST_SKIP() << "hard links cannot be made here: " << ec.message();
  auto root = Folder::Open(dir / "root");
  ASSERT_TRUE(root) << root.error().Text();
  for (const char* name : {"first.txt", "second.txt"}) {
    auto file = root->OpenRead(name);
    ASSERT_TRUE(file) << file.error().Text();
    auto info = file->Info();
    ASSERT_TRUE(info) << info.error().Text();
    // Info describes the opened file, so both names report the same two links.
    EXPECT_EQ(info->links, 2u) << name;
  }
}

}  // namespace
}  // namespace herald::platform
