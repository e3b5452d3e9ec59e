// Placing a client's window on Linux: the X11 window Wine made for it, found
// by the _NET_WM_PID property that Wine sets to the process id.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "launch/launch.h"
#include "launch/window_search.h"
#include "platform/env.h"

// Xlib last: it defines macros (Status, Bool, None) that would rename what
// follows. Its Status is an int; the name goes back to the launcher's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace herald::launch {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows may vanish while the tree is walked; the requests that name them
// then fail. Errors on the connections opened here are ignored, others go to
// whichever handler was installed before.
std::mutex displaysMu;
std::set<Display*>& ownDisplays() {
  static auto* displays = new std::set<Display*>;
  return *displays;
}
XErrorHandler previousHandler = nullptr;

int ignoreOwnErrors(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(displaysMu);
    if (ownDisplays().contains(display)) return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

void DisplayCloser::operator()(Display* d) const {
  {
    std::lock_guard lock(displaysMu);
    ownDisplays().erase(d);
  }
  XCloseDisplay(d);
}

Result<DisplayPtr> openDisplay() {
  static std::once_flag installed;
  std::call_once(installed, [] { previousHandler = XSetErrorHandler(ignoreOwnErrors); });
  const std::string name = platform::Getenv("DISPLAY");
  Display* d = name.empty() ? nullptr : XOpenDisplay(name.c_str());
  if (d == nullptr) return Error("launch: no X display to place the window on");
  std::lock_guard lock(displaysMu);
  ownDisplays().insert(d);
  return DisplayPtr(d);
}

// One property of a window as raw items; empty when missing.
std::string property(Display* d, Window w, Atom name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, type, &actualType, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::string out;
  if (type == AnyPropertyType || actualType == type) {
    // 32-bit items come back as longs.
    const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    out.assign(reinterpret_cast<const char*>(data), count * itemSize);
  }
  XFree(data);
  return out;
}

class X11Positioner final : public WindowPositioner {
 public:
  Status Position(const Context& ctx, const ProcessRef& ref, int box, int offset,
                  std::chrono::milliseconds timeout) override {
    DisplayPtr display;
    return detail::PlaceWhenShown(ctx, ref, timeout, [&](std::int64_t pid) -> Result<bool> {
      if (!display) {
        HERALD_ASSIGN_OR_RETURN(display, openDisplay());
      }
      Display* d = display.get();
      const Window w = find(d, DefaultRootWindow(d), pid);
      if (w == None) return false;
      XMoveWindow(d, w, box * offset, box * offset);
      XSync(d, False);
      return true;
    });
  }

 private:
  // The first mapped, titled window below `w` (depth first) whose _NET_WM_PID is `pid`.
  static Window find(Display* d, Window w, std::int64_t pid) {
    if (matches(d, w, pid)) return w;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) found = find(d, children[i], pid);
    if (children != nullptr) XFree(children);
    return found;
  }

  static bool matches(Display* d, Window w, std::int64_t pid) {
    const std::string pidProperty =
        property(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
    if (pidProperty.size() < sizeof(long)) return false;
    long owner = 0;
    std::memcpy(&owner, pidProperty.data(), sizeof owner);
    if (owner != pid) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) {
      return false;
    }
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    return !property(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8).empty() ||
           !property(d, w, XA_WM_NAME, AnyPropertyType).empty();
  }
};

}  // namespace

std::shared_ptr<WindowPositioner> DefaultWindowPositioner() {
  return std::make_shared<X11Positioner>();
}

}  // namespace herald::launch
