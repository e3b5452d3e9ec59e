// Whether output goes to a person at a terminal.
#pragma once

namespace herald::platform {

// Whether the standard error stream is a terminal (not a file or a pipe).
bool StandardErrorIsTerminal();

}  // namespace herald::platform
