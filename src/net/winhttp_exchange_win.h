// One GET exchange over WinHTTP: the request to one address and its response,
// under the time limits, body cap, sink and progress of a Request. The client
// (winhttp_client_win.cpp) chains exchanges to follow redirects.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "net/http_client.h"

namespace herald::net::winhttp {

struct Exchange {
  const Context& ctx;
  // Supplies the limits, the body cap, the sink, the progress callback and
  // the CA file; its url and headers are not used.
  const Request& request;
  std::string url;
  Headers headers;  // sent as they are (a Range header included)
  // End of the call's overall time limit, when it has one.
  std::optional<SteadyTime> deadline;
  // End the exchange right after the headers of a redirect with a Location,
  // without reading its body (the client is about to follow it).
  bool stopAtRedirect = false;
};

struct Outcome {
  Response response;
  // The response is a redirect with a Location whose body was not read.
  bool redirect = false;
};

// The client's WinHTTP sessions (HINTERNET handles): `requests` is opened in
// asynchronous mode and carries the exchanges; `proxies` (synchronous) finds
// the system's proxy for an address.
struct Sessions {
  void* requests = nullptr;
  void* proxies = nullptr;
};

// Performs the exchange and returns the response, or an error as described
// for HttpClient::Get. The calling thread waits for WinHTTP's completions and
// meanwhile watches the context and the time limits; when one ends the
// exchange, the request handle is closed and the call returns at once.
Result<Outcome> Perform(const Sessions& sessions, const Exchange& exchange);

}  // namespace herald::net::winhttp
