// Where things live: the running executable, the user's folders.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace herald::platform {

// The path of the running executable.
Result<std::filesystem::path> ExecutablePath();
// The user's configuration folder (the roaming application data folder on
// Windows; $XDG_CONFIG_HOME or ~/.config elsewhere).
Result<std::filesystem::path> UserConfigDir();
// The user's home folder.
Result<std::filesystem::path> HomeDir();
// A full client folder path as a player of this system would type it, for
// hints ("C:\\EverQuest" on Windows, "/home/you/Games/EverQuest" elsewhere).
std::string ExampleClientFolder();

}  // namespace herald::platform
