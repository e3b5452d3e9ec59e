// Whether output goes to a person at a terminal, and the console of a
// Windows program.
#pragma once

namespace herald::platform {

// Whether the standard error stream is a terminal (not a file or a pipe).
bool StandardErrorIsTerminal();

// The launcher is a GUI program on Windows: it gets no console of its own, so
// a standard stream its starter did not hand it goes nowhere. When one of
// standard output and standard error goes nowhere and the starter has a
// console (a terminal), that stream is written to the starter's console; a
// stream already handed over (a file, a pipe) is left as it is. Nothing
// elsewhere: a POSIX program always has the streams it was given.
void UseStartersConsole();

}  // namespace herald::platform
