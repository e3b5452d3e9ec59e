/*
 * Tests Verify on client folders built with WriteClientFolder. A successful call fills every Info
 * field with the verdict "rof2-structural", or "rof2" when the masked digest is in the list set by
 * SetAcceptedMaskedDigestsForTesting. A refusal carries an ErrUnsupportedClient with a check name
 * and a user-facing message, while Info keeps what was found before the failing check. TearDown
 * resets the accepted list after each test. Roots are compared in canonical form, so a trailing
 * "/." or a symbolic link resolves to the real folder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "base/strings.h"
#include "client/client.h"
#include "crypto/sha256.h"
#include "platform/paths.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace herald::client {
namespace {

namespace fs = std::filesystem;
using testing::BuildPE;
using testing::WriteClientFolder;

// This is the hash refusal's message, and the error text must equal it word for word.
const char* const kNotSupported =
    "This eqgame.exe is not the Rain of Fear 2 client Carvossa supports. Select a RoF2 client "
    "folder.";

class VerifyTest : public ::testing::Test {
 protected:
  // Resetting here stops a list set by one test from turning another test's structural verdict
  // into an accepted one.
  void TearDown() override { ResetAcceptedMaskedDigestsForTesting(); }

  // The folder's canonical text, as Verify reports it.
  std::string rootText() const { return PathText(fs::canonical(dir_.Path())); }

  testing::TempDir dir_;
};

// Returns the refusal's ErrUnsupportedClient, or a static placeholder when the status succeeded or
// holds another error type. A mismatch then shows up as a failed comparison against "(none)"
// instead of a null dereference.
const ErrUnsupportedClient& refusal(const Verification& v) {
  static const ErrUnsupportedClient none{"(none)", "(verification succeeded)"};
  if (v.status.has_value()) return none;
  const ErrUnsupportedClient* found = As<ErrUnsupportedClient>(v.status.error());
  return found != nullptr ? *found : none;
}

TEST_F(VerifyTest, StructuralVerdictFillsEveryField) {
  const std::string exe = BuildPE({.largeAddressAware = true, .timeDateStamp = 0x5E0BE100});
  WriteClientFolder(dir_.Path(), exe);

  // The "/." suffix checks that Root and ExePath come back canonical rather than as typed.
  auto [info, st] = Verify(PathText(dir_.Path()) + "/.");
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(info.Root, rootText());
  EXPECT_EQ(info.ExePath, PathText(fs::canonical(dir_.Path()) / "eqgame.exe"));
  EXPECT_TRUE(info.PE32);
  EXPECT_EQ(FormatTime(info.LinkTimestamp), "2020-01-01T00:00:00Z");
  EXPECT_EQ(info.ExeSize, static_cast<std::int64_t>(exe.size()));
  EXPECT_EQ(info.ExeSHA256, crypto::Sha256Hex(exe));
  EXPECT_EQ(info.ExeMaskedSHA256, *MaskedSHA256(exe));
  // With the flag set the masked and plain digests must differ, so the masked field is not a copy
  // of the plain one.
  EXPECT_NE(info.ExeMaskedSHA256, info.ExeSHA256);
  EXPECT_TRUE(info.HasResources);
  // Markers come in a fixed order: architecture, link timestamp, resources. The "hash-allowlist"
  // marker appears only with the "rof2" verdict.
  EXPECT_EQ(info.Markers,
            (std::vector<std::string>{"pe32-i386", "link-timestamp:2020-01-01T00:00:00Z",
                                      "resources-dir"}));
  EXPECT_EQ(info.Verdict, "rof2-structural");
}

TEST_F(VerifyTest, LinkTimestampIsUnsigned) {
  // The stamp is read as unsigned 32 bits. 0x80000000 gives the second after 0x7FFFFFFF instead of
  // a negative time, and 0xFFFFFFFF gives the latest value.
  struct Case {
    std::uint32_t stamp;
    const char* marker;
  } cases[] = {
      {0, "link-timestamp:1970-01-01T00:00:00Z"},
      {0x7FFFFFFF, "link-timestamp:2038-01-19T03:14:07Z"},
      {0x80000000, "link-timestamp:2038-01-19T03:14:08Z"},
      {0xFFFFFFFF, "link-timestamp:2106-02-07T06:28:15Z"},
  };
  for (const auto& c : cases) {
    WriteClientFolder(dir_.Path(), BuildPE({.timeDateStamp = c.stamp}));
    auto [info, st] = Verify(PathText(dir_.Path()));
    ASSERT_TRUE(st.has_value()) << st.error().Text();
    // The timestamp marker is always second of the three, so index 1 picks it out.
    ASSERT_EQ(info.Markers.size(), 3u);
    EXPECT_EQ(info.Markers[1], c.marker);
  }
}

TEST_F(VerifyTest, AcceptedDigestDecidesTheVerdict) {
  // With the flag set the masked and the plain digests differ.
  const std::string exe = BuildPE({.largeAddressAware = true});
  WriteClientFolder(dir_.Path(), exe);
  const std::string masked = *MaskedSHA256(exe);
  // The uppercased digest is also accepted, so the comparison ignores hex case.
  std::string upper = masked;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Sixty-four 'a' characters form a well-formed digest that matches nothing.
  const std::string other(64, 'a');
  struct Case {
    std::vector<std::string> list;
    bool accepted;
  } cases[] = {
      {{masked}, true},
      {{upper}, true},
      {{other, masked}, true},
      {{other}, false},
      {{crypto::Sha256Hex(exe)}, false},  // the plain digest is informational only
  };
  for (const auto& c : cases) {
    // Each case replaces the whole list rather than adding to it.
    SetAcceptedMaskedDigestsForTesting(c.list);
    auto v = Verify(PathText(dir_.Path()));
    std::vector<std::string> markers{"pe32-i386", "link-timestamp:2020-01-01T00:00:00Z",
                                     "resources-dir"};
    if (c.accepted) {
      ASSERT_TRUE(v.status.has_value()) << c.list[0] << ": " << v.status.error().Text();
      EXPECT_EQ(v.info.Verdict, "rof2");
      markers.emplace_back("hash-allowlist");
    } else {
      // A list that misses refuses under check "hash" with an empty verdict. The full structural
      // marker list and the computed masked digest are still reported.
      ASSERT_FALSE(v.status.has_value()) << c.list[0];
      EXPECT_EQ(refusal(v).Check, "hash");
      EXPECT_EQ(refusal(v).Message, kNotSupported);
      EXPECT_EQ(v.status.error().Text(), kNotSupported);
      EXPECT_EQ(v.info.Verdict, "");
      EXPECT_EQ(v.info.ExeMaskedSHA256, masked);
    }
    EXPECT_EQ(v.info.Markers, markers) << c.list[0];
  }
}

TEST_F(VerifyTest, AcceptedBuildStaysAcceptedAfterFlagAndChecksumEdits) {
  // The list holds the default image's digest, while the folder's exe differs only in flag and
  // checksum. So the plain digest differs but the masked digest matches.
  SetAcceptedMaskedDigestsForTesting({*MaskedSHA256(BuildPE())});
  WriteClientFolder(dir_.Path(), BuildPE({.largeAddressAware = true, .checkSum = 0x0004F00D}));
  auto [info, st] = Verify(PathText(dir_.Path()));
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(info.Verdict, "rof2");
  EXPECT_NE(info.ExeSHA256, crypto::Sha256Hex(BuildPE()));
}

// Each case starts from an empty folder, builds what it needs and returns the root text. The check
// name, the message and the error text must all match.
TEST_F(VerifyTest, Refusals) {
  const fs::path dir = dir_.Path();
  struct Case {
    const char* name;
    std::function<std::string()> setUp;  // returns the root to verify
    const char* check;
    std::function<std::string()> message;
  } cases[] = {
      {"blank root", [] { return std::string(" \t\n"); }, "root",
       [] { return std::string("Choose the folder your EverQuest client is installed in."); }},
      {"root is a file", [&] { return PathText(dir_.Write("file.txt", "x")); }, "root",
       [] { return std::string("Choose a folder, not a file."); }},
      {"root does not exist", [&] { return PathText(dir / "gone"); }, "root",
       [] { return std::string("That folder does not exist."); }},
      // Never taken from wherever the launcher runs.
      {"relative root", [] { return std::string("EverQuest"); }, "root",
       [] {
         // The example comes from platform::ExampleClientFolder, so the expected text follows the
         // platform the test runs on.
         return "Type the folder's full path, for example " + platform::ExampleClientFolder() + ".";
       }},
      {"eqgame.exe missing",
       [&] {
         // Resources exists but eqgame.exe does not, so the eqgame.exe check is the one that
         // fails.
         fs::create_directory(dir / "Resources");
         return PathText(dir);
       },
       "eqgame.exe", [&] { return "eqgame.exe is missing in " + rootText(); }},
      {"eqgame.exe is a folder",
       [&] {
         fs::create_directory(dir / "eqgame.exe");
         return PathText(dir);
       },
       "eqgame.exe", [] { return std::string("eqgame.exe is not a regular file"); }},
      {"64-bit eqgame.exe",
       [&] {
         WriteClientFolder(dir, BuildPE({.format = testing::PEFormat::kPE32PlusAMD64}));
         return PathText(dir);
       },
       "architecture", [] { return std::string("eqgame.exe is not a supported PE32 x86 client"); }},
      {"eqgame.exe for another machine",
       [&] {
         // A PE32 image whose machine field is another value fails the same architecture check,
         // with the same message as the 64-bit image.
         WriteClientFolder(dir, BuildPE({.machine = 0x01C4}));
         return PathText(dir);
       },
       "architecture", [] { return std::string("eqgame.exe is not a supported PE32 x86 client"); }},
      {"eqgame.exe of 63 bytes",
       [&] {
         WriteClientFolder(dir, BuildPE().substr(0, 63));
         return PathText(dir);
       },
       "pe", [] { return std::string("eqgame.exe is not a valid PE image: pe: invalid image"); }},
      {"eqgame.exe without MZ",
       [&] {
         WriteClientFolder(dir, "ZM" + BuildPE().substr(2));
         return PathText(dir);
       },
       "pe", [] { return std::string("eqgame.exe is not a valid PE image: pe: invalid image"); }},
      {"empty eqgame.exe",
       [&] {
         WriteClientFolder(dir, "");
         return PathText(dir);
       },
       "pe", [] { return std::string("eqgame.exe is not a valid PE image: pe: invalid image"); }},
      {"optional header without a checksum",
       [&] {
         // This is one byte shorter than the cut in the MaskedSHA256 test. The masked digest's own
         // message surfaces under check "pe", behind the same prefix as a parse failure.
         std::string exe = BuildPE().substr(0, testing::kTestPECheckSumOffset);
         testing::PutLE16(exe, testing::kTestPESignatureOffset + 20, 2);
         WriteClientFolder(dir, exe);
         return PathText(dir);
       },
       "pe",
       [] {
         return std::string("eqgame.exe is not a valid PE image: truncated PE optional header");
       }},
      {"Resources missing",
       [&] {
         // A complete folder loses only Resources, so every earlier check passes first.
         WriteClientFolder(dir);
         fs::remove(dir / "Resources");
         return PathText(dir);
       },
       "Resources", [&] { return "Resources directory is missing in " + rootText(); }},
      {"Resources is a file",
       [&] {
         WriteClientFolder(dir);
         fs::remove(dir / "Resources");
         dir_.Write("Resources", "not a folder");
         return PathText(dir);
       },
       "Resources", [] { return std::string("Resources exists but is not a directory"); }},
  };
  for (const auto& c : cases) {
    // remove_all also clears folders left by earlier cases, such as Resources or an eqgame.exe
    // made as a directory.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    auto v = Verify(c.setUp());
    ASSERT_FALSE(v.status.has_value()) << c.name;
    EXPECT_EQ(refusal(v).Check, c.check) << c.name;
    EXPECT_EQ(refusal(v).Message, c.message()) << c.name;
    // For every refusal the error text is the message itself, since each message here is
    // non-empty.
    EXPECT_EQ(v.status.error().Text(), c.message()) << c.name;
    EXPECT_EQ(v.info.Verdict, "") << c.name;
  }
}

TEST_F(VerifyTest, PartialInfoOnRefusal) {
  // A missing root keeps the text as given; a later refusal keeps what was found.
  const std::string gone = PathText(dir_.Path() / "no" / "such" / "folder");
  // A root that does not exist cannot be canonicalised. Root keeps the input text, and ExePath
  // stays empty.
  auto missing = Verify(gone);
  EXPECT_EQ(refusal(missing).Check, "root");
  EXPECT_EQ(missing.info.Root, gone);
  EXPECT_EQ(missing.info.ExePath, "");

  const std::string exe = BuildPE();
  WriteClientFolder(dir_.Path(), exe);
  fs::remove(dir_.Path() / "Resources");
  // The refusal comes after the exe checks, so PE32 and the digests are filled in. HasResources is
  // false, and only two markers are present, without "resources-dir".
  auto noResources = Verify(PathText(dir_.Path()));
  EXPECT_EQ(refusal(noResources).Check, "Resources");
  EXPECT_TRUE(noResources.info.PE32);
  EXPECT_EQ(noResources.info.ExeSHA256, crypto::Sha256Hex(exe));
  EXPECT_FALSE(noResources.info.HasResources);
  EXPECT_EQ(noResources.info.Markers.size(), 2u);
}

TEST_F(VerifyTest, LinkedClientFolderVerifiesAsItsTarget) {
  const fs::path real = dir_.Path() / "real";
  WriteClientFolder(real);
  std::error_code ec;
  // The error_code overload lets systems that cannot make symbolic links skip the test instead of
  // throwing.
  fs::create_directory_symlink(real, dir_.Path() / "link", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  auto [info, st] = Verify(PathText(dir_.Path() / "link"));
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  // Root resolves through the link to the real folder's canonical path.
  EXPECT_EQ(info.Root, PathText(fs::canonical(real)));
  EXPECT_EQ(info.ExePath, PathText(fs::canonical(real) / "eqgame.exe"));
}

TEST(UnsupportedClient, TextFallsBackToTheCheck) {
  // An empty message falls back to "unsupported client: " followed by the check name.
  EXPECT_EQ((ErrUnsupportedClient{"hash", ""}.Text()), "unsupported client: hash");
  EXPECT_EQ((ErrUnsupportedClient{"hash", "Select a RoF2 client folder."}.Text()),
            "Select a RoF2 client folder.");
}

TEST(InfoJSON, MembersInOrder) {
  Info info{.Root = "/games/rof2",
            .ExePath = "/games/rof2/eqgame.exe",
            .PE32 = true,
            .LinkTimestamp = Time(std::chrono::seconds(0x80000000u)),
            .ExeSize = 4096,
            .ExeSHA256 = std::string(64, 'a'),
            .ExeMaskedSHA256 = std::string(64, 'b'),
            .HasResources = true,
            .Markers = {"pe32-i386"},
            .Verdict = "rof2-structural"};
  // The JSON keeps member declaration order with camelCase keys.
  EXPECT_EQ(ToJSON(info).dump(),
            R"({"root":"/games/rof2","exePath":"/games/rof2/eqgame.exe","pe32":true,)"
            R"("linkTimestamp":"2038-01-19T03:14:08Z","exeSize":4096,"exeSHA256":")" +
                std::string(64, 'a') + R"(","exeMaskedSHA256":")" + std::string(64, 'b') +
                R"(","hasResources":true,"markers":["pe32-i386"],"verdict":"rof2-structural"})");
  // A zero time is written as an empty string, not as the epoch.
  EXPECT_EQ(ToJSON(Info{})["linkTimestamp"], "");
}

}  // namespace
}  // namespace herald::client
