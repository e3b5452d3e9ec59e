// Where a launcher build is published and what it looks like, per platform.
//
// Both builds share the update protocol; they differ only in these values:
//
//   Windows: metadata  https://<patch host>/launcher_latest.json
//            program   https://<patch host>/releases/<version>/TheGildedHerald.exe
//            staged    TheGildedHerald-v1.2.5-rc.1.exe
//            format    PE32+ x86-64 image
//   Linux:   metadata  https://<patch host>/launcher_latest_linux.json
//            program   https://<patch host>/releases/<version>/TheGildedHerald-linux-x86_64
//            staged    TheGildedHerald-v1.2.5-rc.1-linux-x86_64
//            format    ELF64 x86-64 executable (ET_EXEC or ET_DYN), placed with mode 0755
//
// In development loopback mode the program may also come from
// http://<loopback host:port>/releases/download/<version>/<program file name>.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace herald::selfupdate::layout {

// The two launcher builds. The program runs as one of them; the operator
// tools check what they publish for either.
enum class Target { kWindows, kLinux };

// What differs between the builds' publications.
struct TargetLayout {
  std::string_view metadataPath;    // "/launcher_latest.json"
  std::string_view executableName;  // "TheGildedHerald.exe"
  std::string_view urlSuffix;       // what an executable address ends in, any letter case
  std::string_view stagedSuffix;    // what ends a staged file name after the version
  Status (*checkFormat)(std::string_view image);  // whether a whole file is such a build
};

const TargetLayout& LayoutOf(Target target);
// The build this program is.
Target ThisTarget();

// The values of ThisTarget():
// The path of the metadata document on the patch host ("/launcher_latest.json").
std::string_view MetadataPath();
// The file name of the published program ("TheGildedHerald.exe").
std::string_view ExecutableName();
// What every executable address must end in, compared without regard to
// letter case (".exe").
std::string_view URLSuffix();
// What ends a staged file name after the version (".exe").
std::string_view StagedSuffix();
// Whether `image` (a whole file) is a launcher build for this platform.
// Errors describe the refusal.
Status CheckExecutableFormat(std::string_view image);
// The permission bits a placed program gets (the execute bits on Linux).
unsigned ExecutableMode();
// Whether two existing paths lie on the same volume: the same drive letter or
// share prefix on Windows, the same device id on Linux. False when unsure.
bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace herald::selfupdate::layout
