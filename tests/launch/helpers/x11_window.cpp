// A tiny X11 client for the window placement tests. Usage:
//   launch_x11_window <title>     maps a window with that title (may be empty)
//                                 and _NET_WM_PID set, prints its id, then waits
//   launch_x11_window --exit <ms> exits after <ms> without showing a window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--exit") == 0) {
    ::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  if (argc != 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 3;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 120, 80, 0, 0, 0);
  const std::string title = argv[1];
  const long pid = ::getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XMapWindow(d, w);
  XSync(d, False);
  std::printf("%lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  for (;;) ::pause();
}
