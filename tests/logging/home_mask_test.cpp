/*
 * Checks that HomeMask::For makes a mask only from a home path long enough to be worth hiding, and
 * that Apply swaps each literal, case-folded occurrence of that home for %USERPROFILE%. The home
 * matches whether written with all backslashes or all forward slashes, but a spelling that mixes
 * the two is left alone. Case folding reaches well past ASCII, and an invalid UTF-8 byte elsewhere
 * in the text does not stop the masking.
 */
#include "logging/home_mask.h"

#include <gtest/gtest.h>

namespace herald::logging {
namespace {

// Each case is a home, an input and the exact expected output; the "Anna" row shows the match has
// no word boundary, so the trailing "a" survives after the mask.
TEST(HomeMask, MasksEveryFormOfTheHome) {
  struct Case {
    const char* home;
    const char* in;
    const char* want;
  } cases[] = {
      {R"(C:\Users\Ann)", R"(open C:\users\ann\x and C:/Users/Ann/y)",
       R"(open %USERPROFILE%\x and %USERPROFILE%/y)"},
      {R"(C:\Users\Ann)", R"(c:/USERS/ANN)", "%USERPROFILE%"},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\a;C:\Users\Ann\b)", R"(%USERPROFILE%\a;%USERPROFILE%\b)"},
      {R"(C:\Users\Ann)", R"(C:\Users/Ann\mixed)", R"(C:\Users/Ann\mixed)"},
      {R"(C:\Users\Ann)", R"(C:\Users\Anna\x)", R"(%USERPROFILE%a\x)"},  // a literal prefix match
      {R"(C:\Users\Ann)", "nothing to hide", "nothing to hide"},
      {"/home/ann", "/home/ann/.config and /HOME/Ann", "%USERPROFILE%/.config and %USERPROFILE%"},
      {"/home/a.n", "/home/abn stays", "/home/abn stays"},  // no pattern syntax
      {R"(C:\Users\Zoë)", R"(C:\USERS\ZOË\x)", R"(%USERPROFILE%\x)"},
      {R"(C:\Users\Дима)", R"(c:\users\дима\x)", R"(%USERPROFILE%\x)"},
      {R"(C:\Users\Ann)", "bad \xFF byte C:\\Users\\Ann", "bad \xFF byte %USERPROFILE%"},
      // Letters beyond Latin-1 and the basic Cyrillic block fold too.
      {"/home/Άννα", "/home/άννα/x", "%USERPROFILE%/x"},      // accented Greek
      {"/home/Ǆemal", "/home/ǆemal/x", "%USERPROFILE%/x"},    // Latin Extended-B
      {"/home/Ѣѳ", "/home/ѣѲ/x", "%USERPROFILE%/x"},          // Cyrillic beyond the basic block
      {"/home/Արամ", "/home/արամ/x", "%USERPROFILE%/x"},      // Armenian
      {"/home/Ⴀⴁ", "/home/ⴀႡ/x", "%USERPROFILE%/x"},          // Georgian
      {"/home/ＡＮＮ", "/home/ａｎｎ/x", "%USERPROFILE%/x"},  // full-width
  };
  for (const auto& c : cases) {
    auto mask = HomeMask::For(c.home);
    ASSERT_TRUE(mask.has_value()) << c.home;
    // Apply is run on a fresh mask per case, so no state carries from one row to the next.
    EXPECT_EQ(mask->Apply(c.in), c.want) << c.home << " in " << c.in;
  }
}

TEST(HomeMask, ShortHomeIsNotMasked) {
  // Every home here is three characters or fewer: an empty string, drive roots and a bare slash
  // give no mask at all.
  for (const char* home : {"", "/", "C:\\", "C:/", "/ab"}) {
    EXPECT_FALSE(HomeMask::For(home).has_value()) << home;
  }
  // Four characters, one more than "/ab", is enough for a mask.
  EXPECT_TRUE(HomeMask::For("/abc").has_value());
}

}  // namespace
}  // namespace herald::logging
