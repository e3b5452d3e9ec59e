// Model-based: seeded random histories of releases made with the release
// builder (ship, change, retire, ship again, optional files, renames that
// change only letter case), interleaved
// with what players do (edit, delete, put their own file anywhere), each
// followed by a patch from a loopback server. After every patch:
//   - the patch ends verified and a fresh plan has nothing to do;
//   - every shipped required file holds the release's bytes, every shipped
//     optional file exists, and no retired path holds a release's bytes;
//   - every byte sequence that was in the folder before the patch and that no
//     release shipped (stock files, the player's own) is still in the folder
//     or in .herald/ (original, removed or kept) at its path in some
//     spelling; stock files stay recoverable for good.
// HERALD_HISTORY_SEEDS sets how many histories run (12 by default;
// scripts/release-history.sh runs thousands); a failure names its seed and
// step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/strings.h"
#include "manifest/manifest.h"
#include "patch/engine.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/file.h"
#include "publish/release_build.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kMandatory = {"dinput8.dll", "spells_us.txt", "dbstr_us.txt",
                                             "SkillCaps.txt", "BaseData.txt"};
// Paths the history plays with; "opt/" files are optional. Paths that differ
// only in letter case are spellings of one file: a release ships at most one.
const std::vector<std::string> kPool = {
    "maps/zone1.txt",      "maps/ZONE1.txt",      "maps/zone2.txt",
    "Resources/extra.txt", "Resources/Extra.txt", "uifiles/default/EQUI_A.xml",
    "sounds/a.wav",        "opt/notes.txt",       "opt/keys.txt"};

#ifdef _WIN32
constexpr bool kCaseInsensitiveFolders = true;
#else
constexpr bool kCaseInsensitiveFolders = false;
#endif

// `path` and its other spellings in the pool.
std::vector<std::string> spellingsOf(const std::string& path) {
  std::vector<std::string> out{path};
  for (const std::string& p : kPool) {
    if (p != path && ToLowerASCII(p) == ToLowerASCII(path)) out.push_back(p);
  }
  return out;
}

bool isOptional(const std::string& path) { return path.starts_with("opt/"); }
// Release bytes start with "release"; stock and player bytes never do.
bool isReleaseBytes(const std::string& content) { return content.starts_with("release"); }

std::optional<std::string> readIfFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  auto bytes = platform::ReadFile(path);
  return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
}

class History {
 public:
  History(unsigned seed, const fs::path& dir) : random_(seed), dir_(dir) {
    fs::create_directories(client() / "Resources");
    engine_.Downloader = download::Downloader{
        .Sleep = [](const Context& ctx, std::chrono::milliseconds) { return !ctx.Err(); }};
    // Stock files of the client as installed, at some paths of the pool.
    for (const std::string& path : kPool) {
      if (chance(2)) write(client() / path, "stock " + path);
    }
    for (const std::string& path : kMandatory) write(client() / path, "stock " + path);
    remember();
    for (const auto& [path, content] : before_) stock_.insert({path, content});
  }

  // One release, what the player does, a patch and the checks. Answers
  // false after the first broken promise (reported as a test failure).
  bool Step(int step) {
    if (!release(step)) return false;
    play();
    remember();
    return patch() && check();
  }

 private:
  fs::path client() const { return dir_ / "client"; }

  bool chance(unsigned in) { return random_() % in == 0; }

  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::WriteFileAtomic(path, content));
  }

  // The next release folder: mandatory files (sometimes changed), and each
  // pool path kept, changed, retired or shipped again.
  bool release(int step) {
    for (const std::string& path : kMandatory) {
      if (!shipped_.contains(path) || chance(3)) shipped_[path] = "release " + std::to_string(step);
    }
    std::set<std::string> seen;
    for (const std::string& first : kPool) {
      if (!seen.insert(ToLowerASCII(first)).second) continue;
      const std::vector<std::string> spellings = spellingsOf(first);
      auto current = std::ranges::find_if(
          spellings, [&](const std::string& p) { return shipped_.contains(p); });
      const bool there = current != spellings.end();
      const unsigned roll = random_() % 10;
      if (there && roll < 3) {
        shipped_.erase(*current);
      } else if ((there && roll < 6) || (!there && roll < 5)) {
        // Shipped again or renamed, possibly in another spelling.
        if (there) shipped_.erase(*current);
        const std::string& path =
            there && !chance(3) ? *current : spellings[random_() % spellings.size()];
        shipped_[path] = "release " + std::to_string(step) + " " + path;
      }
    }
    const fs::path folder = dir_ / ("release" + std::to_string(step));
    for (const auto& [path, content] : shipped_) {
      write(folder / path, content);
      if (std::find(kMandatory.begin(), kMandatory.end(), path) != kMandatory.end()) {
        write(folder / "Resources" / path, content);
      }
    }
    const std::string prefix = "/r" + std::to_string(step) + "/";
    publish::ReleaseInputs in{.dir = folder,
                              .environment = "live",
                              .baseURL = server_.URL(prefix),
                              .sourceRepo = "https://git.example.invalid/client.git",
                              .commit = std::string(40, 'c'),
                              .previous = manifest_,
                              .rules = {.optional = {"opt/**"}},
                              .generatedAt = {}};
    auto built = publish::BuildRelease(in, nullptr);
    EXPECT_TRUE(built) << built.error().Text();
    if (!built) return false;
    for (const publish::Payload& p : built->payloads) {
      server_.Route(prefix + manifest::AssetURLName(p.path),
                    {.body = readIfFile(p.source).value_or("")});
    }
    manifest_ = built->manifest;
    return true;
  }

  // Up to two things a player does to the folder between patches.
  void play() {
    for (int n = random_() % 3; n > 0; --n) {
      const std::string& path = kPool[random_() % kPool.size()];
      const fs::path at = client() / path;
      forgetStockThePlayerReplaces(path);
      if (fs::exists(at) && chance(3)) {
        fs::remove(at);
      } else {
        write(at, "own " + std::to_string(++edits_) + " " + path);
      }
    }
  }

  // A stock file the player overwrites or deletes themselves is theirs to
  // lose, unless the launcher had kept a copy.
  void forgetStockThePlayerReplaces(const std::string& path) {
    auto now = readIfFile(client() / path);
    if (!now) return;
    if (readIfFile(client() / ".herald/original" / path) == now) return;
    // Where letter case does not count, every spelling names the file the
    // player replaces.
    const std::vector<std::string> names =
        kCaseInsensitiveFolders ? spellingsOf(path) : std::vector<std::string>{path};
    for (const std::string& name : names) stock_.erase({name, *now});
  }

  // What the folder holds now that no release shipped.
  void remember() {
    before_.clear();
    std::vector<std::string> paths = kPool;
    paths.insert(paths.end(), kMandatory.begin(), kMandatory.end());
    for (const std::string& path : paths) {
      auto content = readIfFile(client() / path);
      if (content && !isReleaseBytes(*content)) before_.insert({path, *content});
    }
  }

  bool patch() {
    auto m = std::make_shared<const manifest::Manifest>(*manifest_);
    auto plan =
        engine_.Plan(Context::Background(), m, client(), client::Info{.Root = client().string()});
    EXPECT_TRUE(plan) << plan.error().Text();
    if (!plan) return false;
    auto report = engine_.Apply(Context::Background(), *plan, {});
    EXPECT_TRUE(report) << report.error().Text();
    if (!report) return false;
    EXPECT_TRUE(report->Verified) << (report->Failed.empty() ? ""
                                                             : report->Failed[0].Path + ": " +
                                                                   report->Failed[0].Detail);
    auto again =
        engine_.Plan(Context::Background(), m, client(), client::Info{.Root = client().string()});
    EXPECT_TRUE(again && again->NothingToDo()) << "verified, but a fresh plan has work";
    return report->Verified && again && again->NothingToDo();
  }

  // Whether `content` is at `path` in the folder or in one of the keeping
  // places of .herald/.
  bool recoverable(const std::string& path, const std::string& content) const {
    for (const std::string& spelling : spellingsOf(path)) {
      for (const fs::path& at :
           {client() / spelling, client() / ".herald/original" / spelling,
            client() / ".herald/removed" / spelling, client() / ".herald/kept" / spelling}) {
        if (readIfFile(at) == content) return true;
      }
    }
    return false;
  }

  bool check() {
    bool ok = true;
    for (const auto& [path, content] : shipped_) {
      auto now = readIfFile(client() / path);
      if (isOptional(path)) {
        EXPECT_TRUE(now) << path << ": the optional file is missing";
        ok = ok && now.has_value();
      } else {
        EXPECT_EQ(now, content) << path;
        ok = ok && now == content;
      }
      for (const std::string& other : spellingsOf(path)) {
        // On Windows every spelling names the file itself.
        const bool left = !kCaseInsensitiveFolders && other != path &&
                          fs::exists(fs::symlink_status(client() / other));
        EXPECT_FALSE(left) << other << " is left beside " << path;
        ok = ok && !left;
      }
    }
    for (const std::string& path : kPool) {
      if (shipped_.contains(path) || std::ranges::any_of(spellingsOf(path), [&](const auto& p) {
            return shipped_.contains(p);
          })) {
        continue;
      }
      auto now = readIfFile(client() / path);
      EXPECT_FALSE(now && isReleaseBytes(*now)) << path << ": a retired file stayed";
      ok = ok && !(now && isReleaseBytes(*now));
    }
    std::set<std::pair<std::string, std::string>> mustKeep = before_;
    mustKeep.insert(stock_.begin(), stock_.end());
    for (const auto& [path, content] : mustKeep) {
      const bool found = recoverable(path, content);
      EXPECT_TRUE(found) << path << ": \"" << content << "\" was lost";
      ok = ok && found;
    }
    return ok;
  }

  std::mt19937 random_;
  fs::path dir_;
  testing::ScriptedServer server_;
  patch::Engine engine_;
  std::optional<manifest::Manifest> manifest_;
  std::map<std::string, std::string> shipped_;
  std::set<std::pair<std::string, std::string>> before_;
  std::set<std::pair<std::string, std::string>> stock_;
  int edits_ = 0;
};

TEST(ReleaseHistory, NoPatchLosesAFileOrCallsAChangedFolderVerified) {
  const std::string configured = platform::Getenv("HERALD_HISTORY_SEEDS");
  const int seeds = configured.empty() ? 12 : std::atoi(configured.c_str());
  constexpr int kSteps = 8;
  for (int seed = 1; seed <= seeds; ++seed) {
    testing::TempDir dir;
    History history(static_cast<unsigned>(seed), dir.Path());
    for (int step = 1; step <= kSteps; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
      if (!history.Step(step)) {
        ADD_FAILURE() << "history seed " << seed << " broke at step " << step;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace herald
