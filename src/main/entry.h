// The process entry, kept apart from main() so tests can drive it.
#pragma once

#include <string>
#include <vector>

namespace herald::entry {

struct CommandLine {
  bool serve = false;             // browser mode: serve the interface on loopback
  int port = 0;                   // with serve: the port, 0 for any free port
  std::vector<std::string> args;  // every argument after the program name
};

CommandLine ParseCommandLine(int argc, char** argv);

// Runs the launcher. Always returns exit status 0: failures before the window
// exists are printed as "Error: <text>" on standard error and logged.
int Run(const CommandLine& cmd);

}  // namespace herald::entry
