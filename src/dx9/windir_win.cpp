/*
 * On Windows the default Windows directory is just the WINDIR variable.
 */
#include "dx9/dx9.h"
#include "platform/env.h"

namespace herald::dx9 {

std::string defaultWinDir() { return platform::Getenv("WINDIR"); }

}  // namespace herald::dx9
