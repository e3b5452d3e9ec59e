// Client folders whose names are not ASCII, as players' folders are (a user
// name "Jürgen", a Japanese Windows, an emoji someone liked): chosen on the
// page, patched, verified and read back with the very same name, and the
// client tweaks (the LAA flag, eqclient.ini) work in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "e2e/dev_launcher_fixture.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "support/pe_builder.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::EventRecorder;

class NonAsciiClientFolder : public testing::DevLauncherFixture {
 protected:
  NonAsciiClientFolder() {
    release.files.push_back({.path = "maps/zone.txt", .content = "zone", .dest = {"Resources"}});
  }

  // A client folder named `name` (UTF-8) below the test's folder.
  fs::path makeClient(std::string_view name) {
    const fs::path root = dir.Path() / PathFromText(name);
    fs::create_directories(root / "Resources");
    EXPECT_TRUE(platform::WriteFileAtomic(root / "eqgame.exe", testing::BuildPE({}))) << name;
    EXPECT_TRUE(platform::WriteFileAtomic(root / "eqclient.ini", "[Options]\r\nMaxFPS=60\r\n"));
    return root;
  }
};

TEST_F(NonAsciiClientFolder, IsChosenPatchedAndVerifiedUnderItsOwnName) {
  struct Case {
    const char* what;
    const char* name;
  };
  const Case cases[] = {
      {"accents", "EverQuest Ünïcødé Jürgen José"},
      {"CJK", "エバークエスト 日本"},
      {"emoji (outside the Basic Multilingual Plane)", "EQ 🐉 Drachen"},
      // No Western code page (1252) has Cyrillic or Greek letters.
      {"not in the ANSI code page", "Клиент Ωμέγα"},
  };
  release.Serve(*server, "/local/");
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  std::size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = makeClient(c.name);
    const std::string rootText = PathText(root);

    auto call = std::async(std::launch::async,
                           [&] { return launcher->Call("SelectClientFolderFor", {"local"}); });
    ASSERT_TRUE(events.WaitFor("dialog:selectDirectory", 10s, ++asked));
    json request = events.Named("dialog:selectDirectory")[asked - 1];
    ASSERT_EQ(launcher->Call("AnswerSelectDirectory", {request["requestId"], rootText}),
              (json{{"result", nullptr}, {"status", 200}}));
    json chosen = call.get();
    ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
    EXPECT_EQ(chosen["result"]["root"], rootText);
    EXPECT_EQ(launcher->Call("GetClientFolders")["result"]["local"], rootText);

    json done = patch(*launcher, events);
    EXPECT_EQ(done["verified"], true) << done.dump();
    EXPECT_EQ(done["failed"], json::array()) << done.dump();
    EXPECT_EQ(state(*launcher)["state"], "verified") << state(*launcher).dump();
    auto placed = platform::ReadFile(root / "Resources" / "maps" / "zone.txt");
    EXPECT_EQ(placed ? *placed : placed.error().Text(), "zone");
    EXPECT_EQ(launcher->Call("GetClientInfo")["result"]["root"], rootText);

    // The client tweaks write beside the game in the same folder.
    EXPECT_EQ(launcher->Call("EnableLAA"), (json{{"result", nullptr}, {"status", 200}}));
    EXPECT_EQ(launcher->Call("GetLAAStatus")["result"], true);
    EXPECT_EQ(launcher->Call("RestoreLAABackup"), (json{{"result", nullptr}, {"status", 200}}));
    EXPECT_EQ(launcher->Call("GetLAAStatus")["result"], false);
    EXPECT_TRUE(fs::exists(root / "eqgame.exe.herald-backup"));
    json ini = launcher->Call("GetClientIniSettings")["result"];
    ASSERT_EQ(ini["available"], true) << ini.dump();
    ini["maxFPS"] = 90;
    EXPECT_EQ(launcher->Call("ApplyClientIniSettings", {ini}),
              (json{{"result", nullptr}, {"status", 200}}));
    auto written = platform::ReadFile(root / "eqclient.ini");
    EXPECT_EQ(written ? *written : written.error().Text(), "[Options]\r\nMaxFPS=90\r\n");
  }
}

}  // namespace
}  // namespace herald
