#include "support/xvfb_display.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/spawn_posix.h"

// Xlib last: its macros (Status, None) would rename what follows.
#include <X11/Xlib.h>
#undef Status

namespace herald::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool OnPath(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  for (int n = 90; n < 140 && name_.empty(); ++n) {
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
        fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
      continue;
    }
    const std::string name = ":" + std::to_string(n);
    auto pid = platform::SpawnProcess(
        {.argv = {"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}});
    if (!pid) return;
    pid_ = static_cast<pid_t>(*pid);
    for (int i = 0; i < 300; ++i) {
      if (Display* d = XOpenDisplay(name.c_str())) {
        XCloseDisplay(d);
        name_ = name;
        break;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // taken after all: next number
      std::this_thread::sleep_for(10ms);
    }
    if (name_.empty()) stop();
  }
}

XvfbDisplay::~XvfbDisplay() { stop(); }

void XvfbDisplay::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace herald::testing
