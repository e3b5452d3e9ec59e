/*
 * Reports whether stderr is a terminal. Attaching to a console does nothing on POSIX.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace herald::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void UseStartersConsole() {}

}  // namespace herald::platform
