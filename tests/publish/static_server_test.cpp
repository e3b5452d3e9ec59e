// The release server of `herald-publish serve`, in process on a free port,
// driven by an HTTP client: files with their validators, conditional and
// ranged requests, everything it refuses, and the launcher's own downloader
// resuming from it.
#include "publish/static_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "crypto/base64.h"
#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "download/download.h"
#include "platform/file.h"
#include "publish/key_files.h"
#include "support/links.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;
using herald::testing::PatternBody;

constexpr std::string_view kSecret = "the secret outside the release";

class StaticServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("outside/secret.txt", kSecret);
    Put("sub/a.txt", "a");
    auto root = platform::CanonicalFolder(dir_ / "release");
    ASSERT_TRUE(root) << root.error().Text();
    auto server = StaticServer::Listen(*root, 0, [this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    serving_ = std::thread([this] { server_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_url_encode(false);  // paths go out exactly as written
    client_->set_keep_alive(true);   // every answer must leave the connection usable
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
  }

  // Writes a file below the served folder.
  fs::path Put(const std::string& relative, std::string_view content) const {
    return dir_.Write("release/" + relative, content);
  }
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    return client_->Get(path.c_str(), headers);
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }
  // Whether a log line holds every one of `parts`.
  bool Logged(std::initializer_list<std::string_view> parts) {
    std::lock_guard lock(mu_);
    for (const auto& line : log_) {
      if (std::ranges::all_of(parts, [&](auto p) { return line.find(p) != std::string::npos; })) {
        return true;
      }
    }
    return false;
  }
  std::string Log() {
    std::lock_guard lock(mu_);
    std::string all;
    for (const auto& line : log_) all += line + "\n";
    return all;
  }

  herald::testing::TempDir dir_;
  std::unique_ptr<StaticServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(StaticServerTest, ServesFilesAtTheirPathsWithValidatorsAndTypes) {
  struct Case {
    std::string file, path, type;
  } cases[] = {
      {"launcher_config.json", "/launcher_config.json", "application/json"},
      {"manifests/live.json.sig", "/manifests/live.json.sig", "text/plain; charset=utf-8"},
      {"changelog.md", "/changelog.md", "text/markdown; charset=utf-8"},
      {"notes.txt", "/notes.txt", "text/plain; charset=utf-8"},
      {"index.html", "/index.html", "text/html; charset=utf-8"},
      {"releases/download/v1.2.3/TheGildedHerald.exe",
       "/releases/download/v1.2.3/TheGildedHerald.exe", "application/octet-stream"},
      {"payloads/a b+c.bin", "/payloads/a%20b+c%2Ebin", "application/octet-stream"},
      {"status.json", "/status.json?v=2&x", "application/json"},  // the query is ignored
  };
  for (const auto& c : cases) {
    const std::string content = "content of " + c.file;
    Put(c.file, content);
    auto res = Get(c.path);
    ASSERT_TRUE(res) << c.path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << c.path;
    EXPECT_EQ(res->body, content) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    const std::string etag = res->get_header_value("ETag");
    EXPECT_TRUE(etag.size() > 2 && etag.starts_with('"') && etag.ends_with('"')) << etag;
  }
  EXPECT_TRUE(Logged({"GET /launcher_config.json 200 31"})) << Log();
}

TEST_F(StaticServerTest, EntityTagsAnswerConditionalRequests) {
  Put("status.json", R"({"state":"up"})");
  auto first = Get("/status.json");
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");
  EXPECT_EQ(Get("/status.json")->get_header_value("ETag"), etag) << "stable while unchanged";

  // A 304 announces no length, as it has no body; this client would wait for
  // one on a kept-alive connection, so it asks for the connection to close.
  httplib::Client closing("127.0.0.1", server_->Port());
  for (const std::string& tags : {etag, "\"other\", " + etag, "W/" + etag, std::string("*")}) {
    auto res = closing.Get("/status.json", {{"If-None-Match", tags}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 304) << tags;
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(res->get_header_value("ETag"), etag);
    EXPECT_FALSE(res->has_header("Content-Length")) << "a 304 announces no length";
  }
  EXPECT_EQ(closing.Head("/status.json", {{"If-None-Match", etag}})->status, 304);
  EXPECT_EQ(Get("/status.json", {{"If-None-Match", "\"stale\""}})->status, 200);
  EXPECT_TRUE(Logged({"GET /status.json 304 0"})) << Log();

  // A new version of the file has a new tag: the old one no longer matches.
  Put("status.json", R"({"state":"maintenance"})");
  auto changed = Get("/status.json", {{"If-None-Match", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, R"({"state":"maintenance"})");
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(StaticServerTest, RangesFollowTheTable) {
  // Larger than the server's read chunk, so parts cross chunk boundaries.
  const std::string body = PatternBody(200'000);
  Put("payload.bin", body);
  const std::string etag = Get("/payload.bin")->get_header_value("ETag");
  struct Case {
    std::string range, ifRange;
    int status;
    std::string contentRange;  // "" when none is sent
    std::size_t first, length;
  } cases[] = {
      {"bytes=0-99", "", 206, "bytes 0-99/200000", 0, 100},
      {"bytes=100000-", "", 206, "bytes 100000-199999/200000", 100'000, 100'000},
      {"bytes=-500", "", 206, "bytes 199500-199999/200000", 199'500, 500},
      {"bytes=65530-131080", "", 206, "bytes 65530-131080/200000", 65'530, 65'551},
      {"bytes=199990-300000", "", 206, "bytes 199990-199999/200000", 199'990, 10},
      {"bytes=-300000", "", 206, "bytes 0-199999/200000", 0, 200'000},
      {"Bytes = 5-5", "", 206, "bytes 5-5/200000", 5, 1},
      {"bytes=0-99999999999999999999999", "", 206, "bytes 0-199999/200000", 0, 200'000},
      {"bytes=200000-", "", 416, "bytes */200000", 0, 0},
      {"bytes=99999999999999999999999-", "", 416, "bytes */200000", 0, 0},
      {"bytes=-0", "", 416, "bytes */200000", 0, 0},
      // Malformed or several ranges: the header is ignored.
      {"bytes=5-3", "", 200, "", 0, 200'000},
      {"bytes=a-", "", 200, "", 0, 200'000},
      {"bytes=-", "", 200, "", 0, 200'000},
      {"bytes=0-1,5-6", "", 200, "", 0, 200'000},
      {"items=0-1", "", 200, "", 0, 200'000},
      {"bytes 0-1", "", 200, "", 0, 200'000},
      // If-Range: only the current tag keeps the range.
      {"bytes=10-19", etag, 206, "bytes 10-19/200000", 10, 10},
      {"bytes=10-19", "\"stale\"", 200, "", 0, 200'000},
      {"bytes=10-19", "W/" + etag, 200, "", 0, 200'000},
      {"bytes=10-19", "Wed, 21 Oct 2015 07:28:00 GMT", 200, "", 0, 200'000},
      {"bytes=200000-", "\"stale\"", 200, "", 0, 200'000},
  };
  for (const auto& c : cases) {
    httplib::Headers headers{{"Range", c.range}};
    if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
    auto res = Get("/payload.bin", headers);
    const std::string what = c.range + " / " + c.ifRange;
    ASSERT_TRUE(res) << what << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << what;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << what;
    EXPECT_EQ(res->get_header_value("ETag"), etag) << what;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.length)) << what;
    EXPECT_TRUE(res->body == body.substr(c.first, c.length)) << what;
  }
  EXPECT_TRUE(Logged({"GET /payload.bin 206 100"})) << Log();
  EXPECT_TRUE(Logged({"GET /payload.bin 416 0"})) << Log();
}

TEST_F(StaticServerTest, AnEmptyFileHasNoSatisfiableRange) {
  Put("empty.txt", "");
  auto whole = Get("/empty.txt");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Length"), "0");
  for (const char* range : {"bytes=0-", "bytes=-1"}) {
    auto res = Get("/empty.txt", {{"Range", range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 416) << range;
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */0") << range;
  }
}

TEST_F(StaticServerTest, HeadAnswersTheHeadOfGetWithoutABody) {
  const std::string body = PatternBody(100'000);
  Put("payload.bin", body);
  auto get = Get("/payload.bin");
  auto head = client_->Head("/payload.bin");
  ASSERT_TRUE(get && head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
  for (const char* name : {"ETag", "Content-Type", "Accept-Ranges", "Cache-Control"}) {
    EXPECT_EQ(head->get_header_value(name), get->get_header_value(name)) << name;
  }
  auto part = client_->Head("/payload.bin", {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Length"), "10");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/100000");
  EXPECT_TRUE(Logged({"HEAD /payload.bin 200 0"})) << Log();
  // Nothing stray was left on the kept-alive connection.
  auto after = Get("/payload.bin", {{"Range", "bytes=0-2"}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, body.substr(0, 3));
}

TEST_F(StaticServerTest, NothingOutsideTheFolderIsServed) {
  // Present, so that only the refusal keeps them from being served.
  Put(".git/config", kSecret);
  Put(".env", kSecret);
  Put("sub/.hidden.json", kSecret);
  struct Case {
    std::string path;
    int status;
    std::string reason;  // in the log line
  } cases[] = {
      {"/../outside/secret.txt", 404, "a dot segment"},
      {"/%2e%2e/outside/secret.txt", 404, "a dot segment"},
      {"/sub/%2E%2E/%2e%2e/outside/secret.txt", 404, "a dot segment"},
      {"/..%2foutside%2fsecret.txt", 404, "a dot segment"},
      {"/./sub/a.txt", 404, "a dot segment"},
      {"/.git/config", 404, "a dot file"},
      {"/%2egit/config", 404, "a dot file"},
      {"/.env", 404, "a dot file"},
      {"/sub/.hidden.json", 404, "a dot file"},
      {"/...", 404, "a dot file"},
      {"/..%5coutside%5csecret.txt", 404, "a backslash"},
      {"/sub\\..\\..\\outside\\secret.txt", 404, "a backslash"},
      {"/C:%5coutside%5csecret.txt", 404, "a colon"},
      {"/sub/a.txt:stream", 404, "a colon"},
      {"//outside/secret.txt", 404, "an empty path segment"},
      {"/sub/a.txt%00.json", 404, "a control character"},
      {"/nul", 404, "a device name"},
      {"/sub/COM1.txt", 404, "a device name"},
      {"/con%20.txt", 404, "a device name"},
      {"/LPT%C2%B2", 404, "a device name"},
      {"/%zz", 400, "invalid URL escape"},
      {"/sub%2", 400, "invalid URL escape"},
      {"/", 404, "an empty path segment"},
      {"/sub/", 404, "an empty path segment"},
      {"/sub", 404, "a folder"},
      {"/missing.json", 404, "no such file"},
      {"/sub/a.txt/more", 404, "no such file"},
  };
  for (const auto& c : cases) {
    auto res = Get(c.path);
    ASSERT_TRUE(res) << c.path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body.find(kSecret), std::string::npos) << c.path;
    EXPECT_TRUE(Logged({"GET " + c.path + " " + std::to_string(c.status), c.reason}))
        << c.path << "\n"
        << Log();
  }
}

TEST_F(StaticServerTest, LinksAreNeverFollowed) {
  if (auto why =
          herald::testing::MakeFileLink(dir_ / "outside/secret.txt", dir_ / "release/secret.txt")) {
    GTEST_SKIP() << *why;
  }
  if (auto why = herald::testing::MakeDirLink(dir_ / "release/sub", dir_ / "release/alias")) {
    GTEST_SKIP() << *why;
  }
  if (auto why = herald::testing::MakeDirLink(dir_ / "outside", dir_ / "release/sub/out")) {
    GTEST_SKIP() << *why;
  }
  struct Case {
    std::string path, reason;
  } cases[] = {
      {"/secret.txt", "\"secret.txt\" is a link"},       // a file link leading out
      {"/alias/a.txt", "\"alias\" is a link"},           // a folder link within the release
      {"/sub/out/secret.txt", "\"sub/out\" is a link"},  // a folder link leading out
  };
  for (const auto& c : cases) {
    auto res = Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << c.path;
    EXPECT_EQ(res->body.find(kSecret), std::string::npos) << c.path;
    EXPECT_TRUE(Logged({"GET " + c.path + " 404", c.reason})) << Log();
  }
  EXPECT_EQ(Get("/sub/a.txt")->status, 200) << "the real folder is served";
}

// Only an unchanging folder can be checked before it is served: the folder
// opened at the start is the one served, and a path swapped for a link later
// leads nowhere. (The swap of a folder on the way between two steps of one
// request cannot be timed in a test; each step is opened through the one
// before, which leaves no moment for it.)
TEST_F(StaticServerTest, TheFolderOpenedAtTheStartIsServedAfterItsPathIsSwapped) {
  std::error_code ec;
  fs::rename(dir_ / "release", dir_ / "release.old", ec);
  if (ec) {
    // Windows holds the served folder against renaming: nothing to swap.
    EXPECT_EQ(Get("/sub/a.txt")->status, 200);
    return;
  }
  if (auto why = herald::testing::MakeDirLink(dir_ / "outside", dir_ / "release")) {
    GTEST_SKIP() << *why;
  }
  auto swapped = Get("/secret.txt");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->status, 404);
  EXPECT_EQ(swapped->body.find(kSecret), std::string::npos);
  auto kept = Get("/sub/a.txt");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200) << "served from the folder opened, wherever it is now";
  EXPECT_EQ(kept->body, "a");
}

TEST_F(StaticServerTest, AFileWithSeveralNamesIsNeverServed) {
  std::error_code ec;
  fs::create_hard_link(dir_ / "outside/secret.txt", dir_ / "release/sub/secret.txt", ec);
  if (ec) GTEST_SKIP() << "hard links cannot be made here: " << ec.message();
  const fs::path kept = Put("kept.txt", "published");
  fs::create_hard_link(kept, dir_ / "release/copy.txt", ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const char* path : {"/sub/secret.txt", "/kept.txt", "/copy.txt"}) {
    auto res = Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find(kSecret), std::string::npos) << path;
  }
  EXPECT_TRUE(Logged({"GET /sub/secret.txt 404", "\"sub/secret.txt\" has 2 hard links"})) << Log();
  fs::remove(dir_ / "release/copy.txt");
  EXPECT_EQ(Get("/kept.txt")->status, 200) << "served again once it has one name";
}

TEST_F(StaticServerTest, APrivateKeyIsNeverServedInAnyFormTheKeyLoaderReads) {
  auto pair = crypto::Ed25519FromSeed(std::string(32, '\x5a'));
  ASSERT_TRUE(pair) << pair.error().Text();
  const std::string pem = EncodePrivateKeyPEM(*pair);
  const std::string der = *crypto::Base64Decode(pem.substr(28, 64));  // the body line
  ASSERT_EQ(der.size(), 48u);
  std::string comments;
  while (comments.size() <= kKeyLabelScanBytes) comments += "# kept offline, never published\n";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name, content;
    bool refused;
  } cases[] = {
      {"plain.key", pem, true},
      {"bom.key", bom + pem, true},
      {"commented.key", "# release key of 2026\n" + pem, true},
      {"blank-lines.key", std::string(300, '\n') + pem, true},
      // Past the label scan: found only by the key loader's own reading.
      {"long-preamble.key", comments + pem, true},
      {"key.der", der, true},
      {"key.base64", crypto::Base64Encode(der) + "\n", true},
      {"bom.base64", bom + crypto::Base64Encode(der), true},
      {"old_ssh", "\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n", true},
      {"locked.pem", "Bag Attributes\n-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n", true},
      // A large payload is only scanned, as far as its first few KiB.
      {"big.bin", PatternBody(1000) + "\n-----BEGIN RSA PRIVATE KEY-----\n" + PatternBody(100'000),
       true},
      // What is published beside a release.
      {"release.key.pub", EncodePublicKeyPEM(pair->publicKey), false},
      {"release-keys.txt", crypto::Base64Encode(pair->publicKey) + "\n", false},
      {"notes.txt", "Keep the private key offline; publish only the .pub file.\n", false},
  };
  for (const auto& c : cases) Put("keys/" + c.name, c.content);
  for (const auto& c : cases) {
    const std::string path = "/keys/" + c.name;
    for (const httplib::Headers& headers :
         {httplib::Headers{}, httplib::Headers{{"Range", "bytes=0-"}}}) {
      auto res = Get(path, headers);
      ASSERT_TRUE(res) << path;
      if (!c.refused) {
        EXPECT_EQ(res->status, headers.empty() ? 200 : 206) << path;
        continue;
      }
      EXPECT_EQ(res->status, 403) << path;
      EXPECT_EQ(res->body.find("BEGIN"), std::string::npos) << path;
      EXPECT_EQ(res->body.find(der), std::string::npos) << path;
    }
    if (c.refused) {
      EXPECT_EQ(client_->Head(path.c_str())->status, 403) << path;
    }
  }
  EXPECT_TRUE(Logged({"GET /keys/plain.key 403", "private key"})) << Log();
}

TEST_F(StaticServerTest, OnlyGetAndHeadAreAnswered) {
  Put("status.json", "{}");
  std::vector<std::pair<std::string, httplib::Result>> results;
  results.emplace_back("POST", client_->Post("/status.json", "{}", "application/json"));
  results.emplace_back("PUT", client_->Put("/status.json", "{}", "application/json"));
  results.emplace_back("DELETE", client_->Delete("/status.json"));
  results.emplace_back("OPTIONS", client_->Options("/status.json"));
  for (const auto& [method, res] : results) {
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 405) << method;
    EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD") << method;
  }
  EXPECT_TRUE(Logged({"DELETE /status.json 405"})) << Log();
  EXPECT_EQ(*platform::ReadFile(dir_ / "release/status.json"), "{}");
}

TEST_F(StaticServerTest, TheLaunchersDownloaderResumesFromIt) {
  const std::string payload = PatternBody(300'000);
  Put("payloads/big.bin", payload);
  const fs::path dest = dir_ / "client/big.bin";
  dir_.Write("client/big.bin.part", payload.substr(0, 120'000));

  download::Downloader downloader;
  auto fetched = downloader.Fetch(Context::Background(), URL("/payloads/big.bin"), dest,
                                  crypto::Sha256Hex(payload), std::ssize(payload));
  ASSERT_TRUE(fetched) << fetched.error().Text();
  EXPECT_TRUE(*platform::ReadFile(dest) == payload);
  EXPECT_FALSE(fs::exists(dir_ / "client/big.bin.part"));
  EXPECT_TRUE(Logged({"GET /payloads/big.bin 206 180000"})) << Log();
}

}  // namespace
}  // namespace herald::publish
