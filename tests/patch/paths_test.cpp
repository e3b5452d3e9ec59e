/*
 * Tests the path checks that guard where a patch may write. canonicalClientRoot cleans and checks
 * the client folder. resolvePlacedPath and pathInside keep a relative path under its base.
 * validatePlacedPath applies its checks in a fixed order. rejectSymlinkPlacement and
 * validateHeraldSubdir refuse links at any level. Tests that need a link skip when makeDirLink or
 * makeFileLink returns a reason the system cannot make one.
 */
#include "patch/paths.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "patch/patch.h"
#include "patch/patch_fixture.h"
#include "platform/syserror.h"
#include "support/temp_dir.h"

namespace herald::patch {
namespace {

using testing::makeDirLink;

// "sub" never exists, yet root/sub/.. with a trailing slash resolves to root, so the dots are
// folded before the folder is checked.
TEST(CanonicalClientRoot, CleansAndRequiresAFolder) {
  herald::testing::TempDir dir;
  // Expected values use fs::canonical so they match the canonical form the function returns.
  const fs::path root = fs::canonical(dir.Path());
  dir.Write("file.txt", "x");

  auto trailing = canonicalClientRoot(PathText(root / "sub" / "..") + "/");
  ASSERT_TRUE(trailing) << trailing.error().Text();
  EXPECT_EQ(*trailing, root);

  // Whitespace alone counts as empty and gets its own message instead of a lookup on disk.
  auto blank = canonicalClientRoot(" \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "client root must not be empty");

  auto missing = canonicalClientRoot(root / "missing");
  ASSERT_FALSE(missing);
  // A missing root keeps the platform's not-exist error, so IsNotExist still recognises it.
  EXPECT_TRUE(platform::IsNotExist(missing.error())) << missing.error().Text();

  auto file = canonicalClientRoot(root / "file.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(), "client root is not a directory");
}

TEST(CanonicalClientRoot, ResolvesALinkToTheFolder) {
  herald::testing::TempDir dir;
  fs::create_directories(dir / "real");
  // The fixture returns a reason when links cannot be made; the test then skips instead of
  // failing.
  if (auto why = makeDirLink(dir / "real", dir / "link")) GTEST_SKIP() << *why;
  auto root = canonicalClientRoot(dir / "link");
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, fs::canonical(dir / "real"));
}

TEST(ResolvePlacedPath, StaysInsideTheRoot) {
  herald::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.Path());
  struct Case {
    const char* rel;
    const char* inside;  // nullptr: escapes
  } cases[] = {
      {"a.txt", "a.txt"},
      {"Resources/a.txt", "Resources/a.txt"},
      {"a/../b.txt", "b.txt"},
      {"../x", nullptr},
      {"..", nullptr},
      {"a/../../x", nullptr},
      {"../root-sibling/x", nullptr},
  };
  // The escaping cases cover a leading "..", a bare "..", a ".." that climbs past the root after
  // one folder, and a climb into a sibling of the root.
  for (const auto& c : cases) {
    auto path = resolvePlacedPath(root, c.rel);
    if (c.inside == nullptr) {
      ASSERT_FALSE(path) << c.rel;
      EXPECT_TRUE(Is(path.error(), ErrPlacedPathEscapes)) << c.rel;
      EXPECT_EQ(path.error().Text(), "patch: placed path escapes client root");
    } else {
      ASSERT_TRUE(path) << c.rel << ": " << path.error().Text();
      // make_preferred turns the expected path's slashes into native separators, matching what
      // resolvePlacedPath returns.
      EXPECT_EQ(*path, (root / c.inside).make_preferred()) << c.rel;
    }
  }
  // An absolute path replaces the root when joined: it must still be refused.
  auto absolute = resolvePlacedPath(root, PathText(root.parent_path() / "elsewhere.txt"));
  // The absolute path names a file beside the root, not under it.
  ASSERT_FALSE(absolute);
  EXPECT_TRUE(Is(absolute.error(), ErrPlacedPathEscapes));
}

TEST(ValidatePlacedPath, ForbiddenBeforeResolutionThenProtected) {
  herald::testing::TempDir dir;
  const std::vector<std::string> patterns = {"*.ini", "logs/**"};
  struct Case {
    fs::path root;
    const char* rel;
    const Sentinel* want;
  } cases[] = {
      {"", "sub/eqgame.exe", &ErrPlacedPathForbidden},  // before the blank root is noticed
      {dir.Path(), ".herald/cache/x", &ErrPlacedPathForbidden},
      {dir.Path(), "ui/Custom.INI", &ErrPlacedPathProtected},
      {dir.Path(), "Resources/logs/a.txt", &ErrPlacedPathProtected},
      {dir.Path(), "../x.txt", &ErrPlacedPathEscapes},
  };
  for (const auto& c : cases) {
    // Each case must fail and carry the sentinel named in its row, checked with Is.
    auto path = validatePlacedPath(c.root, c.rel, patterns);
    ASSERT_FALSE(path) << c.rel;
    EXPECT_TRUE(Is(path.error(), *c.want)) << c.rel << ": " << path.error().Text();
  }
  auto ok = validatePlacedPath(dir.Path(), "Resources/spells_us.txt", patterns);
  ASSERT_TRUE(ok) << ok.error().Text();
  // On success the path is the canonical root joined with the relative path, in native separators.
  EXPECT_EQ(*ok, (fs::canonical(dir.Path()) / "Resources/spells_us.txt").make_preferred());
}

// A link at any level of a target's path, from the file itself up to the
// folders above the client root, is refused; missing levels are fine.
TEST(RejectSymlinkPlacement, RefusesALinkAtEveryLevel) {
  // The levels run from a folder above the client root down to the file itself.
  const std::vector<std::string> levels = {"outer", "outer/root", "outer/root/a", "outer/root/a/b",
                                           "outer/root/a/b/file.txt"};
  for (std::size_t level = 0; level < levels.size(); ++level) {
    // Each level gets a fresh folder, so a link made for one level never affects the next.
    herald::testing::TempDir dir;
    const fs::path target = dir / "outer/root/a/b/file.txt";
    fs::create_directories(target.parent_path());
    { std::ofstream(target) << "x"; }
    // Move the level aside and put a link to it in its place.
    const fs::path linked = dir / levels[level];
    const fs::path moved = dir / ("real-" + std::to_string(level));
    // Renaming the level aside and linking back keeps the target reachable through the link, so
    // only the link makes the check fail.
    fs::rename(linked, moved);
    // The last level is the file, which needs a file link; every other level needs a folder link.
    const bool isFile = level == levels.size() - 1;
    const auto why = isFile ? testing::makeFileLink(moved, linked) : makeDirLink(moved, linked);
    if (why) GTEST_SKIP() << *why;

    const Status st = rejectSymlinkPlacement(target);
    ASSERT_FALSE(st) << levels[level];
    EXPECT_TRUE(Is(st.error(), ErrDestinationIsLink)) << st.error().Text();
    EXPECT_EQ(st.error().Text(), "patch: destination is a symlink or junction");
    // For folder levels the refusal must not depend on the final parts existing: a path through
    // the link into missing folders is refused too.
    if (!isFile) {
      // A path through the link to a part that does not exist yet as well.
      const Status below = rejectSymlinkPlacement(dir / "outer/root/a/b/missing/deeper.txt");
      EXPECT_FALSE(below) << levels[level];
    }
  }
}

TEST(RejectSymlinkPlacement, AcceptsPlainAndMissingPaths) {
  herald::testing::TempDir dir;
  fs::create_directories(dir / "a/b");
  // Covers an existing folder, a missing file in it, and a path whose first folder is already
  // missing.
  for (const fs::path& path : {dir / "a/b", dir / "a/b/missing.txt", dir / "x/y/z.txt"}) {
    const Status st = rejectSymlinkPlacement(path);
    EXPECT_TRUE(st) << PathText(path) << ": " << st.error().Text();
  }
}

// validateHeraldSubdir joins the root with ".herald" and the subfolder name, and creates neither.
TEST(ValidateHeraldSubdir, ReturnsThePathWithoutCreatingIt) {
  herald::testing::TempDir dir;
  auto cache = validateHeraldSubdir(dir.Path(), "cache");
  ASSERT_TRUE(cache) << cache.error().Text();
  EXPECT_EQ(*cache, dir.Path() / ".herald" / "cache");
  EXPECT_FALSE(fs::exists(dir / ".herald"));
}

// Two cases: ".herald" itself is a link, or a real ".herald" holds a linked "cache".
TEST(ValidateHeraldSubdir, RefusesALinkedPrivateFolderOrSubfolder) {
  for (const char* linked : {".herald", ".herald/cache"}) {
    herald::testing::TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / ".herald");
    // For the ".herald" case the real folder is removed so the link can take its name.
    if (std::string_view(linked) == ".herald") fs::remove(dir / ".herald");
    if (auto why = makeDirLink(dir / "elsewhere", dir / linked)) GTEST_SKIP() << *why;
    auto cache = validateHeraldSubdir(dir.Path(), "cache");
    ASSERT_FALSE(cache) << linked;
    EXPECT_TRUE(Is(cache.error(), ErrCachePathIsLink));
    // The text names the first linked level found, which is ".herald" in the first case and
    // ".herald/cache" in the second.
    EXPECT_EQ(cache.error().Text(), "patch: cache path contains a symlink or junction: " +
                                        PathText(dir.Path() / fs::path(linked).make_preferred()));
    // This error gets the same player sentence as a linked destination in plan_test.cpp.
    EXPECT_EQ(UserMessage(cache.error()),
              "A game folder is a link or junction, which the launcher does not follow. Use a "
              "normal folder.");
  }
}

// pathInside joins lexically, without canonicalising base. The empty path and "." are refused as
// escapes, since they name the base itself rather than something inside it.
TEST(PathInside, RefusesLeavingTheFolder) {
  const fs::path base = fs::path("base").make_preferred();
  auto inside = pathInside(base, "a/b.txt");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, (base / "a" / "b.txt"));
  for (const char* rel : {"../x", "a/../../x", "", "."}) {
    auto out = pathInside(base, rel);
    ASSERT_FALSE(out) << rel;
    EXPECT_TRUE(Is(out.error(), ErrPlacedPathEscapes)) << rel;
  }
}

}  // namespace
}  // namespace herald::patch
