/*
 * Runs the stored handler once when the console reports a control event such as Ctrl+C or its
 * window closing.
 */
#include <windows.h>

#include <mutex>

#include "platform/termination.h"

namespace herald::platform {
namespace {

std::function<void()>& storedHandler() {
  static std::function<void()> handler;
  return handler;
}

// Returning TRUE marks the event as handled. call_once makes sure repeated events run the handler
// only once.
BOOL WINAPI onConsoleEvent(DWORD) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (storedHandler()) storedHandler()();
  });
  return TRUE;
}

}  // namespace

void OnTerminationRequest(std::function<void()> handler) {
  storedHandler() = std::move(handler);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace herald::platform
