/*
 * Tests ValidateELFLauncher, which accepts position-independent and fixed-address executables of
 * the launcher's architecture. Other ELF files are refused with ErrNotELFLauncher, and truncated,
 * non-ELF or empty input with ErrInvalidELF.
 */
#include "selfupdate/elf_image.h"

#include <gtest/gtest.h>

#include "support/elf_builder.h"

namespace herald::selfupdate {
namespace {

using testing::BuildELFHeader;

TEST(ELFImage, AcceptsOnlyX86_64Executables) {
  struct Case {
    const char* name;
    std::string image;
    const Sentinel* refusal;  // nullptr: accepted
  } cases[] = {
      {"position-independent executable", BuildELFHeader(2, 1, 3, 62), nullptr},
      {"fixed-address executable", BuildELFHeader(2, 1, 2, 62), nullptr},
      {"relocatable object", BuildELFHeader(2, 1, 1, 62), &ErrNotELFLauncher},
      {"32-bit x86", BuildELFHeader(1, 1, 2, 3), &ErrNotELFLauncher},
      {"arm64", BuildELFHeader(2, 1, 3, 183), &ErrNotELFLauncher},
      {"big-endian", BuildELFHeader(2, 2, 3, 62), &ErrNotELFLauncher},
      {"short header", BuildELFHeader(2, 1, 3, 62).substr(0, 63), &ErrInvalidELF},
      {"no magic", "MZ" + std::string(100, '\0'), &ErrInvalidELF},
      {"empty", "", &ErrInvalidELF},
  };
  // Accepted cases need a success status; refused ones must carry the stated sentinel, and its
  // text is printed on a mismatch.
  for (const auto& c : cases) {
    Status s = ValidateELFLauncher(c.image);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Text();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_TRUE(Is(s.error(), *c.refusal)) << c.name << ": " << s.error().Text();
    }
  }
  // The machine number 183 appears in hex, as 0xb7, in the refusal text.
  EXPECT_EQ(ValidateELFLauncher(BuildELFHeader(2, 1, 3, 183)).error().Text(),
            "elf: not launcher architecture: machine 0xb7");
}

}  // namespace
}  // namespace herald::selfupdate
