/*
 * Tests Parse, which turns manifest JSON text into a Manifest or into an error whose Text starts
 * with "manifest: ". The cases cover decoding every field, matching keys without regard to case,
 * skipping a leading byte order mark and white space, and refusing unknown keys, trailing content,
 * wrong JSON types and integers out of range. They also cover a nesting limit of kMaxNesting
 * levels that holds in arrays, objects and text after the document. Parse only decodes, so a null
 * file entry comes back as an empty FileEntry and is left for Validate to refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest.h"

namespace herald::manifest {
namespace {

// Every top-level and per-file key appears once here. The second files element is null, so it
// decodes to a default entry rather than a refusal, and the second remove entry leaves out sha256.
constexpr std::string_view kDocument = R"({
  "schemaVersion": 1,
  "environment": "live",
  "generatedAt": "2024-05-01T12:00:00Z",
  "source": {"repo": "client", "commit": "0123456789abcdef0123456789abcdef01234567"},
  "baseUrl": "https://patch.example.invalid/live/",
  "files": [
    {"path": "dinput8.dll", "class": "required", "sha256": "ab", "size": 12,
     "dest": ["."], "url": "https://cdn.example.invalid/d.dll", "previous": ["cd", "ef"]},
    null
  ],
  "protected": ["mine/*.txt"],
  "remove": [{"path": "old.txt", "sha256": ["01"]}, {"path": "older.txt"}]
})";

TEST(Parse, DecodesEveryField) {
  auto m = Parse(kDocument);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->SchemaVersion, 1);
  EXPECT_EQ(m->Environment, "live");
  EXPECT_EQ(m->GeneratedAt, "2024-05-01T12:00:00Z");
  EXPECT_EQ(m->Source.Repo, "client");
  EXPECT_EQ(m->Source.Commit, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(m->BaseURL, "https://patch.example.invalid/live/");
  // The null element is counted as an entry, not dropped, which is why two entries come back.
  ASSERT_EQ(m->Files.size(), 2u);
  const FileEntry& f = m->Files[0];
  EXPECT_EQ(f.Path, "dinput8.dll");
  EXPECT_EQ(f.Class, "required");
  EXPECT_EQ(f.SHA256, "ab");
  EXPECT_EQ(f.Size, 12);
  EXPECT_EQ(f.Dest, std::vector<std::string>{"."});
  EXPECT_EQ(f.URL, "https://cdn.example.invalid/d.dll");
  EXPECT_EQ(f.Previous, (std::vector<std::string>{"cd", "ef"}));
  EXPECT_EQ(m->Files[1].Path, "");  // a null entry stays empty (and fails validation)
  EXPECT_EQ(m->Protected, std::vector<std::string>{"mine/*.txt"});
  ASSERT_EQ(m->Remove.size(), 2u);
  EXPECT_EQ(m->Remove[0].SHA256, std::vector<std::string>{"01"});
  EXPECT_TRUE(m->Remove[1].SHA256.empty());
}

// ENVIRONMENT and environment are one key, so the later "local" replaces "test". Keys inside the
// nested source object and inside files elements match the same way.
TEST(Parse, KeysMatchWithoutRegardToCaseAndTheLastSpellingWins) {
  auto m = Parse(R"({"SchemaVersion": 1, "ENVIRONMENT": "test", "environment": "local",
                     "Source": {"REPO": "r"}, "files": [{"PATH": "a", "Dest": ["."]}]})");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->SchemaVersion, 1);
  EXPECT_EQ(m->Environment, "local");
  EXPECT_EQ(m->Source.Repo, "r");
  ASSERT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0].Path, "a");
}

TEST(Parse, AcceptsTrailingWhiteSpaceAndByteOrderMark) {
  // Around the single object, a leading UTF-8 byte order mark, leading spaces and trailing spaces,
  // tabs and line breaks are all skipped.
  for (std::string_view doc : {"{}\n\n", "{} \t\r\n", "\xEF\xBB\xBF{}", "  {}"}) {
    auto m = Parse(doc);
    EXPECT_TRUE(m) << doc << ": " << m.error().Text();
  }
}

// Each message names where decoding failed, in dotted and indexed form such as files[0].dest[1].
// Trailing text that is itself a complete JSON value is reported as trailing content. Text that
// cannot be read at all gives a parse error whose remaining wording is not fixed, hence the prefix
// cases. schemaVersion refuses 4294967296, one past the unsigned 32-bit maximum, even though it is
// integral.
TEST(Parse, Refusals) {
  struct Case {
    std::string doc;
    std::string want;  // the whole message, or its start when ending in "..."
  } cases[] = {
      {R"({"notes": "x"})", R"(manifest: unknown key "notes")"},
      {R"({"source": {"repo": "r", "branch": "main"}})",
       R"(manifest: unknown key "branch" in source)"},
      {R"({"files": [{"path": "a"}, {"path": "b", "mode": 1}]})",
       R"(manifest: unknown key "mode" in files[1])"},
      {R"({"remove": [{"path": "a", "reason": "x"}]})",
       R"(manifest: unknown key "reason" in remove[0])"},
      {"{} {}", "manifest: trailing content after document"},
      {"{}\n[1]", "manifest: trailing content after document"},
      {R"({} "x")", "manifest: trailing content after document"},
      {"{} 5", "manifest: trailing content after document"},
      {"{} x", "manifest: parse error..."},
      {"{} {", "manifest: parse error..."},
      {"{", "manifest: parse error..."},
      {"", "manifest: parse error..."},
      {R"({"a":1])", "manifest: parse error..."},
      {"[]", "manifest: document: expected object, got array"},
      {"7", "manifest: document: expected object, got number"},
      {R"({"schemaVersion": "1"})", "manifest: schemaVersion: expected integer, got string"},
      {R"({"schemaVersion": 1.5})", "manifest: schemaVersion: expected integer, got number"},
      {R"({"schemaVersion": 4294967296})", "manifest: schemaVersion: expected integer, got number"},
      {R"({"files": [{"size": 9223372036854775808}]})",
       "manifest: files[0].size: expected integer, got number"},
      {R"({"files": [{"dest": "."}]})", "manifest: files[0].dest: expected array, got string"},
      {R"({"files": [{"dest": [".", 1]}]})",
       "manifest: files[0].dest[1]: expected string, got number"},
      {R"({"files": {}})", "manifest: files: expected array, got object"},
      {R"({"source": "x"})", "manifest: source: expected object, got string"},
      {R"({"files": [1]})", "manifest: files[0]: expected object, got number"},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.doc);
    ASSERT_FALSE(m) << c.doc;
    // For "manifest: parse error..." the three dots are cut off, so only "manifest: parse error"
    // has to start the text.
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(m.error().Text().starts_with(c.want.substr(0, c.want.size() - 3)))
          << c.doc << ": " << m.error().Text();
    } else {
      EXPECT_EQ(m.error().Text(), c.want) << c.doc;
    }
  }
}

// Size holds a signed 64-bit integer. Both ends of that range decode exactly, whereas one past
// INT64_MAX is refused as a non-integer number.
TEST(Parse, SizeKeepsTheWholeSignedRange) {
  auto m = Parse(R"({"files": [{"size": -9223372036854775808}, {"size": 9223372036854775807}]})");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Files[0].Size, INT64_MIN);
  EXPECT_EQ(m->Files[1].Size, INT64_MAX);
}

TEST(Parse, RefusesNestingDeeperThanTheLimit) {
  // Builds {"protected": followed by levels-1 openers and levels-1 closers, then }. With the outer
  // object this is levels deep; for kMaxNesting the object holds kMaxNesting-1 nested arrays.
  auto nested = [](int levels, std::string_view open, std::string_view close) {
    std::string doc = R"({"protected":)";
    for (int i = 1; i < levels; ++i) doc += open;
    for (int i = 1; i < levels; ++i) doc += close;
    return doc + "}";
  };
  // At the limit the document decodes as far as its types allow.
  auto atLimit = Parse(nested(kMaxNesting, "[", "]"));
  // At exactly the limit the depth check passes, so the refusal has to be a type mismatch (arrays
  // where strings belong) and not the nesting message, which hard-codes 64.
  ASSERT_FALSE(atLimit);
  EXPECT_NE(atLimit.error().Text(), "manifest: JSON nesting deeper than 64 levels");

  // One level past the limit gives the nesting error for arrays and for objects alike. It does so
  // even when the brackets are never closed, as with 100000 lone [, and even after a complete
  // first object, so depth is checked over trailing text before the trailing-content refusal.
  for (const std::string& doc : {nested(kMaxNesting + 1, "[", "]"), nested(100000, "[", "]"),
                                 nested(kMaxNesting + 1, R"({"a":)", "}"), std::string(100000, '['),
                                 "{} " + std::string(kMaxNesting + 1, '[')}) {
    auto m = Parse(doc);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Text(), "manifest: JSON nesting deeper than 64 levels");
  }
  // Brackets inside strings are text, not nesting.
  auto inString = Parse(R"({"protected": [")" + std::string(1000, '[') + R"("]})");
  ASSERT_TRUE(inString) << inString.error().Text();
  EXPECT_EQ(inString->Protected.at(0).size(), 1000u);
}

TEST(Parse, EscapedQuotesDoNotEndAString) {
  // The \" in the first string does not close it, so ]}{ stays text. In "b\\" the escaped
  // backslash is followed by a quote that does close the string. The trailing space after the
  // object is skipped.
  auto m = Parse(R"({"protected": ["a\"]}{", "b\\"]} )");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Protected, (std::vector<std::string>{"a\"]}{", "b\\"}));
}

}  // namespace
}  // namespace herald::manifest
