#include "main/entry.h"

int main(int argc, char** argv) {
  return herald::entry::Run(herald::entry::ParseCommandLine(argc, argv));
}
