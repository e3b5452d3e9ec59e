#include <gtest/gtest.h>

#include "base/case_fold.h"

namespace herald {
namespace {

TEST(FoldCase, FoldsEveryCharacterAndKeepsMalformedBytes) {
  EXPECT_EQ(FoldCase("Resources/SPELLS_US.TXT"), "resources/spells_us.txt");
  EXPECT_EQ(FoldCase("ÄÖÜ Σ Ж"), FoldCase("äöü σ ж"));
  EXPECT_EQ(FoldCase("\xC5\xBF"), "s");  // LATIN SMALL LETTER LONG S folds to s
  EXPECT_EQ(FoldCase("A\xFF"
                     "B"),
            "a\xFF"
            "b");
}

}  // namespace
}  // namespace herald
