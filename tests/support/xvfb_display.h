// A private Xvfb server for tests that need an X display.
#pragma once

#include <string>

#include <sys/types.h>

namespace herald::testing {

// Whether a program is on PATH.
bool OnPath(const char* name);

// An Xvfb server on the first free display number from 90. It does not reset
// when its last client leaves, which would refuse connections for a moment
// between tests. Name() is empty when Xvfb could not start.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "640x480x24");
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& Name() const { return name_; }

 private:
  void stop();
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace herald::testing
