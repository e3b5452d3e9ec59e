#include "selfupdate/elf_image.h"

#include <gtest/gtest.h>

namespace herald::selfupdate {
namespace {

// A 64-byte ELF header: class, byte order, type and machine as given.
std::string elfHeader(unsigned char elfClass, unsigned char data, std::uint16_t type,
                      std::uint16_t machine) {
  std::string h(64, '\0');
  h.replace(0, 4,
            "\x7f"
            "ELF");
  h[4] = static_cast<char>(elfClass);
  h[5] = static_cast<char>(data);
  h[6] = 1;  // EV_CURRENT
  h[16] = static_cast<char>(type & 0xff);
  h[17] = static_cast<char>(type >> 8);
  h[18] = static_cast<char>(machine & 0xff);
  h[19] = static_cast<char>(machine >> 8);
  return h;
}

TEST(ELFImage, AcceptsOnlyX86_64Executables) {
  struct Case {
    const char* name;
    std::string image;
    const Sentinel* refusal;  // nullptr: accepted
  } cases[] = {
      {"position-independent executable", elfHeader(2, 1, 3, 62), nullptr},
      {"fixed-address executable", elfHeader(2, 1, 2, 62), nullptr},
      {"relocatable object", elfHeader(2, 1, 1, 62), &ErrNotELFLauncher},
      {"32-bit x86", elfHeader(1, 1, 2, 3), &ErrNotELFLauncher},
      {"arm64", elfHeader(2, 1, 3, 183), &ErrNotELFLauncher},
      {"big-endian", elfHeader(2, 2, 3, 62), &ErrNotELFLauncher},
      {"short header", elfHeader(2, 1, 3, 62).substr(0, 63), &ErrInvalidELF},
      {"no magic", "MZ" + std::string(100, '\0'), &ErrInvalidELF},
      {"empty", "", &ErrInvalidELF},
  };
  for (const auto& c : cases) {
    Status s = ValidateELFLauncher(c.image);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Text();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_TRUE(Is(s.error(), *c.refusal)) << c.name << ": " << s.error().Text();
    }
  }
  EXPECT_EQ(ValidateELFLauncher(elfHeader(2, 1, 3, 183)).error().Text(),
            "elf: not launcher architecture: machine 0xb7");
}

}  // namespace
}  // namespace herald::selfupdate
