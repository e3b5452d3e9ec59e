#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace herald::platform {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace herald::platform
