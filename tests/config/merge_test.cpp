// Layer merging and the lenient decoding of the merged tree.
#include <string>

#include <gtest/gtest.h>

#include <limits>

#include "config/decode.h"
#include "config/merge.h"

namespace herald::config {
namespace {

using nlohmann::ordered_json;

// Tests MergeLayer and DecodeConfig. merged starts from BaseTree and applies each JSON layer in
// order, returning the tree for inspection or decoding. Merging recurses into objects, replaces
// other values whole, compares names exactly and lets an empty host keep the lower layer's host.
// Decoding matches names regardless of case, ignores unknown members, keeps defaults for null and
// reports wrong types with a dotted path. ParseLayer refuses non-objects, broken JSON and nesting
// past 64 levels.
ordered_json merged(std::initializer_list<const char*> layers) {
  ordered_json tree = BaseTree();
  for (const char* layer : layers) MergeLayer(tree, ordered_json::parse(layer));
  return tree;
}

TEST(MergeTest, BaseTreeDecodesToDefaults) {
  auto decoded = DecodeConfig(BaseTree());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, Defaults());
}

TEST(MergeTest, EmptyHostNeverClearsALowerLayer) {
  const char* user = R"({"server":{"live":{"host":"user.example:5999","name":"Mine"}}})";
  auto tree = merged({user, R"({"server":{"live":{"host":"","name":"Theirs"}}})"});
  EXPECT_EQ(tree["server"]["live"]["host"], "user.example:5999");
  EXPECT_EQ(tree["server"]["live"]["name"], "Theirs");

  tree = merged({user, R"({"server":{"live":{"host":"remote.example:5999"}}})"});
  EXPECT_EQ(tree["server"]["live"]["host"], "remote.example:5999");

  // The built-in local host survives an empty one too; other empty strings replace.
  tree = merged({R"({"server":{"local":{"host":"","serverSelect":""}}})"});
  EXPECT_EQ(tree["server"]["local"]["host"], "127.0.0.1:5999");
  EXPECT_EQ(tree["server"]["local"]["serverSelect"], "");
  // null is not the empty string: it replaces.
  tree = merged({user, R"({"server":{"live":{"host":null}}})"});
  // A JSON null is not "" and so replaces the host.
  EXPECT_TRUE(tree["server"]["live"]["host"].is_null());
}

// The tips and availableThemes arrays replace whole. autoPlay and links merge member by member, so
// defaults a layer does not name, such as defaultCountdownSeconds 15 and directXInstallerUrl,
// remain.
TEST(MergeTest, ObjectsMergeOtherValuesReplaceWhole) {
  auto tree = merged({R"({"tips":["a","b","c"],"links":{"discord":"https://d"}})",
                      R"({"availableThemes":["gilded-midnight"],"autoPlay":{"enabled":true}})"});
  EXPECT_EQ(tree["tips"], ordered_json::parse(R"(["a","b","c"])"));
  EXPECT_EQ(tree["availableThemes"], ordered_json::parse(R"(["gilded-midnight"])"));
  EXPECT_EQ(tree["autoPlay"]["defaultCountdownSeconds"], 15);
  EXPECT_EQ(tree["autoPlay"]["enabled"], true);
  EXPECT_EQ(tree["links"]["discord"], "https://d");
  EXPECT_EQ(tree["links"]["directXInstallerUrl"], BaseTree()["links"]["directXInstallerUrl"]);

  // An object meeting a non-object replaces it whole, and the other way round.
  tree = merged({R"({"server":{"statusApi":{"x":1}}})"});
  EXPECT_EQ(tree["server"]["statusApi"], ordered_json::parse(R"({"x":1})"));
  tree = merged({R"({"server":"none"})"});
  EXPECT_EQ(tree["server"], "none");
}

TEST(MergeTest, NamesAreComparedExactly) {
  auto tree = merged({R"({"Server":{"Live":{"host":"x.example:5999"}}})"});
  // "Server" and "Live" differ in case from the base tree's names, so they are added as separate
  // members and server.live.host stays "".
  EXPECT_EQ(tree["server"]["live"]["host"], "");
  // The exact member wins when the tree is decoded.
  auto decoded = DecodeConfig(tree);
  ASSERT_TRUE(decoded.has_value());
  // When both spellings exist, decoding prefers the exactly named "server", so the host stays
  // empty.
  EXPECT_EQ(decoded->Server.Live.Host, "");
}

TEST(MergeTest, DeeplyNestedLayerIsRefused) {
  // 100000 levels of nested arrays, far past the 64 named in the expected message.
  std::string deep = R"({"tips":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto layer = ParseLayer(deep);
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().Text(), "config: parse: invalid JSON: nested deeper than 64 levels");
}

TEST(DecodeTest, LenientNamesUnknownMembersAndNull) {
  auto decoded = DecodeConfig(ordered_json::parse(R"({
    "LAUNCHERTITLE": "Shouted",
    "autoplay": {"DefaultCountdownSeconds": 20},
    "SERVER": {"Live": {"ManifestURL": "https://p/l.json", "extra": [1, 2]}},
    "unknown": {"deep": true},
    "version": null,
    "availableThemes": null,
    "tips": ["a", null]
  })"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
  EXPECT_EQ(decoded->LauncherTitle, "Shouted");
  EXPECT_EQ(decoded->AutoPlay.DefaultCountdownSeconds, 20);
  EXPECT_EQ(decoded->Server.Live.ManifestURL, "https://p/l.json");
  EXPECT_EQ(decoded->Version, "1.0.0");           // null keeps the default
  EXPECT_TRUE(decoded->AvailableThemes.empty());  // a null list is empty
  // A null inside a list decodes to "" rather than failing the list.
  EXPECT_EQ(decoded->Tips, (std::vector<std::string>{"a", ""}));
}

// 4294967296 is 2^32, outside int, and is clamped to the largest int rather than refused.
TEST(DecodeTest, HugeIntegersClampToInt) {
  auto decoded =
      DecodeConfig(ordered_json::parse(R"({"autoPlay": {"defaultCountdownSeconds": 4294967296}})"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
  EXPECT_EQ(decoded->AutoPlay.DefaultCountdownSeconds, std::numeric_limits<int>::max());
}

TEST(DecodeTest, WrongTypes) {
  struct Case {
    const char* doc;
    const char* want;
  };
  // 15.5 and 1e3 are both refused as integers, even though 1e3 has no fractional part.
  const Case cases[] = {
      {R"({"version": 1})", "version: expected string, got number"},
      {R"({"autoPlay": {"enabled": "yes"}})", "autoPlay.enabled: expected boolean, got string"},
      {R"({"autoPlay": {"defaultCountdownSeconds": 15.5}})",
       "autoPlay.defaultCountdownSeconds: expected integer, got number"},
      {R"({"autoPlay": {"defaultCountdownSeconds": 1e3}})",
       "autoPlay.defaultCountdownSeconds: expected integer, got number"},
      {R"({"server": {"test": {"host": false}}})",
       "server.test.host: expected string, got boolean"},
      {R"({"server": {"local": []}})", "server.local: expected object, got array"},
      {R"({"links": "x"})", "links: expected object, got string"},
      {R"({"tips": "one tip"})", "tips: expected list of strings, got string"},
      {R"({"availableThemes": [1]})", "availableThemes[0]: expected string, got number"},
  };
  for (const auto& tc : cases) {
    auto decoded = DecodeConfig(ordered_json::parse(tc.doc));
    ASSERT_FALSE(decoded.has_value()) << tc.doc;
    EXPECT_EQ(decoded.error().Text(), tc.want);
  }
  // Decoding accepts a negative count unchanged.
  auto negative =
      DecodeConfig(ordered_json::parse(R"({"autoPlay":{"defaultCountdownSeconds":-5}})"));
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->AutoPlay.DefaultCountdownSeconds, -5);
}

TEST(DecodeTest, ParseLayerAndDocument) {
  // A leading UTF-8 byte-order mark is skipped before parsing.
  EXPECT_TRUE(ParseLayer("\xEF\xBB\xBF{}").has_value());
  auto notObject = ParseLayer("[1]");
  ASSERT_FALSE(notObject.has_value());
  EXPECT_EQ(notObject.error().Text(), "config: parse: document is a JSON array, not an object");
  auto broken = ParseLayer("{\"a\":");
  ASSERT_FALSE(broken.has_value());
  // The input "{\"a\":" is five characters, so the error points at column 6, just past its end.
  EXPECT_TRUE(broken.error().Text().starts_with("config: parse: parse error at line 1, column 6: "))
      << broken.error().Text();

  // DecodeDocument parses and decodes in one call, so a decode error carries the "config: parse: "
  // prefix.
  auto doc = DecodeDocument(R"({"tips": 3})");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Text(), "config: parse: tips: expected list of strings, got number");
}

}  // namespace
}  // namespace herald::config
