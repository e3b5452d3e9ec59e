#include "main/entry.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Before anything is written: --serve prints its address in a terminal too.
  herald::platform::UseStartersConsole();
  return herald::entry::Run(herald::entry::ParseCommandLine(argc, argv));
}
