#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/termination.h"

namespace herald::platform {
namespace {

int wakeFd = -1;

// Runs on whichever thread the signal lands on: only wakes the waiting thread.
void onSignal(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = ::write(wakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

// Threads started from now on inherit a mask that blocks the signals, so
// they reach the waiting thread and interrupt no one else. Libraries may have
// started threads of their own before (the web engine does, as it loads), and
// a signal may land on one of those: the handler catches it there too and
// hands it on through a pipe, so no signal ends the process unhandled.
void OnTerminationRequest(std::function<void()> handler) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  wakeFd = fds[1];
  sigset_t set;
  sigemptyset(&set);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, sig);
    ::sigaction(sig, &action, nullptr);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, readFd = fds[0], handler = std::move(handler)] {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    unsigned char byte = 0;
    ssize_t n = 0;
    do {
      n = ::read(readFd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) handler();
  }).detach();
}

}  // namespace herald::platform
