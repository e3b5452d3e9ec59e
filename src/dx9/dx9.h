// Whether the DirectX 9 runtime files the client needs are installed in the
// Windows directory (on Linux, the Wine prefix's). Keeps no state; any thread
// may check at any time.
#pragma once

#include <string>

#include "base/result.h"

namespace herald::dx9 {

// The runtime files, checked in this order in the SysWOW64 folder.
inline constexpr const char* kRequiredFiles[] = {"d3dx9_35.dll", "d3dx9_43.dll"};

struct Checker {
  // The Windows directory; empty means the default (defaultWinDir).
  std::string WinDir;

  // True when every required file is a regular file in the SysWOW64 folder of
  // the Windows directory. False without an error when there is no Windows
  // directory, a file is absent or is something else; false with the system
  // error when a file cannot be looked at. Below the Windows directory, names
  // match without regard to letter case (Wine prefixes spell "syswow64").
  Result<bool> Check() const;
};

// The Windows directory used when WinDir is empty: WINDIR on Windows; on
// Linux WINDIR when set, else "<WINEPREFIX or ~/.wine>/drive_c/windows".
// Empty when none can be named.
std::string defaultWinDir();

}  // namespace herald::dx9
