// Names of the operating system and processor family this build runs on.
#pragma once

namespace herald::platform {

// "windows", "linux", ...
const char* OSName();
// "amd64", "arm64", ...
const char* ArchName();

}  // namespace herald::platform
