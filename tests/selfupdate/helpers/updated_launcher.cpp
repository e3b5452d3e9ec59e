// Stands in for a newly installed launcher build in the installation tests:
// records the arguments it was started with in "<program path>.started".
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 1) return 1;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const std::string marker = std::string(argv[0]) + ".started";
  const std::string temp = marker + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << line;
  }
  // The marker appears complete or not at all.
  return std::rename(temp.c_str(), marker.c_str()) == 0 ? 0 : 1;
}
