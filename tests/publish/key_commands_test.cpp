// The release key pair and detached signatures, checked by the launcher's
// own signature check.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/base64.h"
#include "publish/command_runner.h"
#include "publish/key_files.h"
#include "signing/signing.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using testing::RunPublish;
using testing::TempDir;

class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = RunPublish({"keygen", key.string()});
    ASSERT_TRUE(made.status) << made.status.error().Text();
    keygenOut = made.out;
  }
  void TearDown() override { signing::ResetReleaseKeysForTesting(); }

  TempDir dir;
  fs::path key = dir / "release.key";
  fs::path pub = dir / "release.key.pub";
  std::string keygenOut;
};

TEST_F(KeyCommands, ASignatureIsAcceptedByTheLauncherUnderThePrintedKey) {
  // The last line printed is the release key entry of the build.
  std::string printed = keygenOut.substr(0, keygenOut.size() - 1);
  printed = printed.substr(printed.rfind('\n') + 1);
  ASSERT_EQ(printed.size(), 44u) << keygenOut;

  // As large as a real manifest, well past the 64 KiB mark.
  const std::string document =
      "{\"schemaVersion\": 1, \"files\": \"" + std::string(300 * 1024, 'f') + "\"}\n";
  const fs::path doc = dir.Write("manifest.json", document);
  ASSERT_TRUE(RunPublish({"sign", key.string(), doc.string()}).status);
  const std::string sig = dir.Read("manifest.json.sig");
  EXPECT_EQ(sig.back(), '\n');

  signing::SetReleaseKeysForTesting({printed});
  EXPECT_TRUE(signing::Verify(dir.Read("manifest.json"), sig));
  EXPECT_TRUE(
      Is(signing::Verify("{\"schemaVersion\": 2}\n", sig).error(), signing::ErrSignatureMismatch));

  auto verified = RunPublish({"verify", pub.string(), doc.string()});
  EXPECT_TRUE(verified.status) << verified.status.error().Text();
  // The bare Base64 form of the key is accepted too.
  const fs::path bare = dir.Write("bare.pub", printed + "\n");
  EXPECT_TRUE(RunPublish({"verify", bare.string(), doc.string()}).status);

  dir.Write("manifest.json", document + " ");
  auto tampered = RunPublish({"verify", pub.string(), doc.string()});
  ASSERT_FALSE(tampered.status);
  EXPECT_TRUE(Is(tampered.status.error(), signing::ErrSignatureMismatch));
}

TEST_F(KeyCommands, KeysAreNeverMistakenOrOverwritten) {
  const fs::path doc = dir.Write("doc.json", "{}");
  const std::string pubText = dir.Read("release.key.pub");
  const std::string bare =
      crypto::Base64Encode(publish::DecodePublicKey(pubText).value_or(std::string()));
  const std::string privateText = dir.Read("release.key");
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string expected;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"sign with the public key", {"sign", pub.string(), doc.string()}, "public key"},
      {"sign with a bare public key",
       {"sign", dir.Write("bare", bare).string(), doc.string()},
       "public key"},
      {"sign with a missing key", {"sign", (dir / "none").string(), doc.string()}, "cannot read"},
      {"sign with garbage", {"sign", dir.Write("junk", "hello").string(), doc.string()}, "PEM"},
      {"sign a missing file", {"sign", key.string(), (dir / "none.json").string()}, "cannot read"},
      {"verify with the private key", {"verify", key.string(), doc.string()}, "private key"},
      {"verify without a signature", {"verify", pub.string(), doc.string()}, "signature"},
      {"keygen over a key", {"keygen", key.string()}, "already exists"},
      {"keygen over a public key", {"keygen", (dir / "other").string()}, "already exists"},
  };
  dir.Write("other.pub", "taken");
  for (const Case& c : cases) {
    auto run = RunPublish(c.words);
    ASSERT_FALSE(run.status) << c.name;
    EXPECT_NE(run.status.error().Text().find(c.expected), std::string::npos)
        << c.name << ": " << run.status.error().Text();
  }
  // Nothing was replaced or left behind.
  EXPECT_EQ(dir.Read("release.key"), privateText);
  EXPECT_EQ(dir.Read("release.key.pub"), pubText);
  EXPECT_FALSE(fs::exists(dir / "other"));
  EXPECT_FALSE(fs::exists(dir / "doc.json.sig"));
}

TEST_F(KeyCommands, ThePrivateKeyIsAStandardEd25519Key) {
  const std::string text = dir.Read("release.key");
  EXPECT_TRUE(text.starts_with("-----BEGIN PRIVATE KEY-----\n")) << text;
  EXPECT_TRUE(dir.Read("release.key.pub").starts_with("-----BEGIN PUBLIC KEY-----\n"));
  auto pair = publish::DecodePrivateKey(text);
  ASSERT_TRUE(pair);
  EXPECT_EQ(publish::DecodePublicKey(dir.Read("release.key.pub")).value_or(""), pair->publicKey);
}

}  // namespace
}  // namespace herald
