// One GET exchange over WinHTTP: the request to one address and its response,
// under the time limits, body cap, sink and progress of a Request. The client
// (winhttp_client_win.cpp) chains exchanges to follow redirects.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "net/exchange.h"
#include "net/http_client.h"

namespace herald::net::winhttp {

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
