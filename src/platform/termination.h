// Requests to end the process from outside (Ctrl+C, a service manager's
// SIGTERM, a console window closing).
#pragma once

#include <functional>

namespace herald::platform {

// Arranges for `handler` to run once, on a background thread, when the process
// is asked to end. Call it early from the main thread, before other threads
// start, so that every thread leaves the request to this handler.
void OnTerminationRequest(std::function<void()> handler);

}  // namespace herald::platform
