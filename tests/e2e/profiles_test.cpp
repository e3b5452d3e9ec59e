// Profiles over the bridge, and the password that must appear nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/served_launcher.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using json = nlohmann::ordered_json;

// Runs the profile calls through a served launcher: labels are trimmed and validated, the active
// profile appears in settings, a damaged profiles.enc is reported with the reset sentence and
// cleared by ResetProfileStore. Afterwards the password text must appear in no answer collected by
// call and in no file under the test folder.
TEST(ProfilesOverBridge, AreManagedAndTheirPasswordsStayHidden) {
  const std::string password = "Quartz-Lantern-7741";
  testing::TempDir dir;
  testing::ServedLauncher launcher(dir.Path(), {{"DBUS_SESSION_BUS_ADDRESS", ""}});
  ASSERT_NE(launcher.port, 0) << launcher.firstLine;
  std::vector<json> answers;
  // Every answer is recorded so the final scan can search all of them for the password.
  auto call = [&](const std::string& method, json args = json::array()) {
    json answer = launcher.Call(method, std::move(args));
    answers.push_back(answer);
    return answer;
  };

  // The label is trimmed, so " Main " is stored as Main.
  json added = call("AddProfile", {" Main ", "warrior", password, "Carvossa"});
  ASSERT_TRUE(added.contains("result")) << added.dump();
  EXPECT_EQ(added["result"]["label"], "Main");
  EXPECT_EQ(added["result"]["hasPassword"], true);
  const std::string id = added["result"]["id"];
  EXPECT_EQ(call("UpdateProfile", {id, "Main", "warrior2", "", "", false})["result"]["account"],
            "warrior2");
  // Before SetActiveProfile the second element of the answer is false.
  EXPECT_EQ(call("GetActiveProfile")["result"][1], false);
  EXPECT_TRUE(call("SetActiveProfile", {id}).contains("result"));
  json active = call("GetActiveProfile")["result"];
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0]["id"], id);
  EXPECT_EQ(active[1], true);
  EXPECT_EQ(call("ListProfiles")["result"].size(), 1u);
  EXPECT_EQ(call("GetSettings")["result"]["activeProfileId"], id);
  EXPECT_EQ(call("DeleteProfile", {"missing"})["error"], "That profile no longer exists.");
  EXPECT_EQ(call("AddProfile", {"bad\tlabel", "w", password, ""})["error"],
            "Label must not contain tabs, line breaks or other control characters.");

  // A damaged store is reported with the reset sentence and recovered by a reset.
  const auto enc = dir / "profiles.enc";
  std::string bytes = dir.Read("profiles.enc");
  // Flipping one bit of the last byte is enough for the store to be reported corrupt.
  bytes.back() ^= 0x01;
  { std::ofstream(enc, std::ios::binary | std::ios::trunc) << bytes; }
  json corrupt = call("ListProfiles");
  EXPECT_TRUE(std::string(corrupt.value("error", ""))
                  .starts_with("profile store is corrupt; reset profiles to continue: "))
      << corrupt.dump();
  EXPECT_TRUE(call("ResetProfileStore").contains("result"));
  EXPECT_EQ(call("ListProfiles")["result"], json::array());
  // After the reset the earlier id no longer exists, so deleting it is an error.
  EXPECT_TRUE(call("DeleteProfile", {id}).contains("error"));

  for (const json& answer : answers) {
    EXPECT_EQ(answer.dump().find(password), std::string::npos) << answer.dump();
  }
  // Reads every regular file under the test folder, store and logs included, as raw bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find(password), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace herald
