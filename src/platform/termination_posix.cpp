#include <signal.h>

#include <thread>

#include "platform/termination.h"

namespace herald::platform {

void OnTerminationRequest(std::function<void()> handler) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Threads started from now on inherit the blocked set, so the signals are
  // delivered only to the waiting thread below.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler = std::move(handler)] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) handler();
  }).detach();
}

}  // namespace herald::platform
