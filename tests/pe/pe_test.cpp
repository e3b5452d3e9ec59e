/*
 * Checks the PE header reader and the two architecture validators against images made by the test
 * builder. Parse gets well-formed, cut and corrupted images, and every refusal must carry the
 * ErrInvalidImage sentinel with one fixed text. ValidatePE32I386 and ValidateLauncherExecutable
 * run over the same images, each with its own sentinel and exact message. Both must pass a parse
 * failure through unchanged.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pe/pe.h"
#include "support/pe_builder.h"

namespace herald::pe {
namespace {

using testing::BuildPE;
using testing::kTestPESignatureOffset;
using testing::PEFormat;

// Offset of the PE signature in every built image, and the base for all header positions below:
// the optional header's size is at +20, characteristics at +22, and the optional header with its
// two-byte magic starts at +24.
constexpr std::size_t kL = kTestPESignatureOffset;

// A PE32 image cut right after its optional header, with the optional header
// declared `optionalSize` bytes long.
std::string headersOnly(std::uint16_t optionalSize, std::size_t keep) {
  std::string image = BuildPE();
  // Only the declared size changes, so the optional header the builder wrote stays in place while
  // the file header claims another length.
  testing::PutLE16(image, kL + 20, optionalSize);
  return image.substr(0, keep);
}

TEST(Parse, ReadsTheHeaderValues) {
  // The second case shows largeAddressAware adding 0x0020 to the default 0x0102. In the third the
  // option is off, so the builder clears that bit and 0xA5F0 comes back as 0xA5D0.
  struct Case {
    testing::PEOptions options;
    Header want;
  } cases[] = {
      {{.timeDateStamp = 0x5E0BE100},
       {.Machine = 0x014C,
        .Characteristics = 0x0102,
        .CharacteristicsOffset = kL + 22,
        .Magic = 0x010B,
        .TimeDateStamp = 0x5E0BE100}},
      {{.largeAddressAware = true, .timeDateStamp = 0xFFFFFFFF},
       {0x014C, 0x0122, kL + 22, 0x010B, 0xFFFFFFFF}},
      {{.format = PEFormat::kPE32PlusAMD64, .characteristics = 0xA5F0, .timeDateStamp = 0},
       {0x8664, 0xA5D0, kL + 22, 0x020B, 0}},
  };
  for (const auto& c : cases) {
    auto h = Parse(BuildPE(c.options));
    ASSERT_TRUE(h.has_value()) << h.error().Text();
    EXPECT_EQ(h->Machine, c.want.Machine);
    EXPECT_EQ(h->Characteristics, c.want.Characteristics);
    EXPECT_EQ(h->CharacteristicsOffset, c.want.CharacteristicsOffset);
    EXPECT_EQ(h->Magic, c.want.Magic);
    EXPECT_EQ(h->TimeDateStamp, c.want.TimeDateStamp);
  }
}

TEST(Parse, AcceptsTheShortestImages) {
  // The bounds are inclusive: the optional header may end exactly at the end
  // of the image, and one byte of optional header still needs the magic's two.
  const std::size_t pe32Headers = testing::TestPEHeadersSize(PEFormat::kPE32I386);
  // pe32Headers ends exactly where the 224-byte PE32 optional header ends. The last two images
  // keep kL + 26 bytes, just enough for the magic at kL + 24, while declaring one or two bytes of
  // optional header.
  for (const std::string& image : {BuildPE({.body = ""}), headersOnly(224, pe32Headers),
                                   headersOnly(1, kL + 26), headersOnly(2, kL + 26)}) {
    auto h = Parse(image);
    EXPECT_TRUE(h.has_value()) << image.size() << ": " << h.error().Text();
  }
}

TEST(Parse, RefusesMalformedImages) {
  struct Case {
    const char* name;
    std::function<std::string()> image;
  } cases[] = {
      {"empty", [] { return std::string(); }},
      {"only MZ", [] { return std::string("MZ"); }},
      {"63 bytes", [] { return BuildPE().substr(0, 63); }},
      {"no MZ",
       [] {
         std::string image = BuildPE();
         image[0] = 'Z';
         image[1] = 'M';
         return image;
       }},
      {"signature offset past the end",
       [] {
         std::string image = BuildPE();
         // Offset 60 holds the signature's offset, and the image's own size puts the signature
         // just past the last byte.
         testing::PutLE32(image, 60, static_cast<std::uint32_t>(image.size()));
         return image;
       }},
      {"signature offset near 4 GiB",
       [] {
         std::string image = BuildPE();
         // The signature's offset plus the header lengths goes past 32 bits, and the image must
         // still be refused.
         testing::PutLE32(image, 60, 0xFFFFFFF0);
         return image;
       }},
      {"file header cut short", [] { return BuildPE().substr(0, kL + 23); }},
      {"signature PE\\0\\1",
       [] {
         std::string image = BuildPE();
         // Only the exact bytes P, E, 0, 0 pass; a last byte of 1 or a lower-case first letter
         // fails.
         image[kL + 3] = 1;
         return image;
       }},
      {"signature in lower case",
       [] {
         std::string image = BuildPE();
         image[kL] = 'p';
         return image;
       }},
      {"no optional header", [] { return headersOnly(0, 1024); }},
      {"magic cut short", [] { return headersOnly(1, kL + 25); }},
      {"optional header cut short",
       [] { return BuildPE({.body = ""}).substr(0, kL + 24 + 224 - 1); }},
      {"optional header larger than the file", [] { return headersOnly(0xFFFF, 4096); }},
  };
  // Whichever check refused the image, the sentinel and the text must be the same.
  for (const auto& c : cases) {
    auto h = Parse(c.image());
    ASSERT_FALSE(h.has_value()) << c.name;
    EXPECT_TRUE(Is(h.error(), ErrInvalidImage)) << c.name;
    EXPECT_EQ(h.error().Text(), "pe: invalid image") << c.name;
  }
}

// In the arm64 case both fields are wrong: the client check reports the magic and the launcher
// check reports the machine, so each validator tests them in a different order. Among these cases,
// only PE32 on i386 passes the client check and only PE32+ on x86-64 passes the launcher check.
TEST(Validate, ArchitectureChecks) {
  struct Case {
    const char* name;
    testing::PEOptions options;
    const char* client;    // ValidatePE32I386's error text, nullptr for success
    const char* launcher;  // ValidateLauncherExecutable's
  } cases[] = {
      {"PE32 i386", {}, nullptr, "pe: not launcher architecture: machine 0x14c"},
      {"PE32+ x86-64",
       {.format = PEFormat::kPE32PlusAMD64},
       "pe: not PE32 x86: optional header magic 0x020b",
       nullptr},
      {"PE32+ magic on i386",
       {.machine = 0x014C, .magic = 0x020B},
       "pe: not PE32 x86: optional header magic 0x020b",
       "pe: not launcher architecture: machine 0x14c"},
      {"PE32+ on arm64",
       {.format = PEFormat::kPE32PlusAMD64, .machine = 0xAA64},
       "pe: not PE32 x86: optional header magic 0x020b",
       "pe: not launcher architecture: machine 0xaa64"},
      {"PE32 on ARM Thumb-2",
       {.machine = 0x01C4},
       "pe: not PE32 x86: machine 0x1c4",
       "pe: not launcher architecture: machine 0x1c4"},
      {"PE32 on no machine",
       {.machine = 0},
       "pe: not PE32 x86: machine 0x0",
       "pe: not launcher architecture: machine 0x0"},
      {"ROM magic on i386",
       {.magic = 0x0107},
       "pe: not PE32 x86: optional header magic 0x107",
       "pe: not launcher architecture: machine 0x14c"},
      {"PE32 magic on x86-64",
       {.machine = 0x8664},
       "pe: not PE32 x86: machine 0x8664",
       "pe: not launcher architecture: optional header magic 0x10b"},
  };
  // ASSERT_FALSE here returns only from the lambda, so after a failure the other check and the
  // later cases still run.
  auto check = [](const char* name, const Status& st, const char* want, const Sentinel& sentinel) {
    if (want == nullptr) {
      EXPECT_TRUE(st.has_value()) << name << ": " << st.error().Text();
      return;
    }
    ASSERT_FALSE(st.has_value()) << name;
    EXPECT_EQ(st.error().Text(), want) << name;
    EXPECT_TRUE(Is(st.error(), sentinel)) << name;
  };
  for (const auto& c : cases) {
    const std::string image = BuildPE(c.options);
    check(c.name, ValidatePE32I386(image), c.client, ErrNotPE32x86);
    check(c.name, ValidateLauncherExecutable(image), c.launcher, ErrNotLauncherArchitecture);
  }
}

TEST(Validate, PassesParseErrorsOnUnchanged) {
  // These twenty bytes cannot hold the 64-byte header that starts with MZ, so parsing fails before
  // any architecture test. Both validators must return that error rather than their own sentinels.
  const std::string notAnImage = "MZ but far too short";
  for (const Status& st : {ValidatePE32I386(notAnImage), ValidateLauncherExecutable(notAnImage)}) {
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), "pe: invalid image");
    EXPECT_TRUE(Is(st.error(), ErrInvalidImage));
    EXPECT_FALSE(Is(st.error(), ErrNotPE32x86));
    EXPECT_FALSE(Is(st.error(), ErrNotLauncherArchitecture));
  }
}

}  // namespace
}  // namespace herald::pe
