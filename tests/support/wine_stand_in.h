// A stand-in for Wine on POSIX systems: a script that records its working
// folder and arguments in "started-<pid>" beside itself (whole, through a
// rename), then sleeps under the
// game's name, as a client started through Wine shows in the process list.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace herald::testing {

class WineStandIn {
 public:
  // Writes the script to <dir>/bin/wine.
  explicit WineStandIn(const TempDir& dir) : bin_(dir / "bin") {
    dir.Write("bin/wine",
              "#!/bin/bash\n"
              "record=\"" +
                  bin_.string() +
                  "/started-$$\"\n"
                  // Written whole, then renamed: a reader never sees a part.
                  "printf '%s\\n' \"$PWD\" \"$@\" > \"$record.tmp\"\n"
                  "mv \"$record.tmp\" \"$record\"\n"
                  "exec -a eqgame.exe sleep 120\n");
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path Path() const { return bin_ / "wine"; }

  // What the stand-in started as `pid` recorded: its working folder, then its
  // arguments. Waits up to 3 s for the record; empty when none came.
  std::vector<std::string> Recorded(std::int64_t pid) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && lines.empty(); ++i) {
      std::ifstream in(bin_ / ("started-" + std::to_string(pid)));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

 private:
  std::filesystem::path bin_;
};

}  // namespace herald::testing
