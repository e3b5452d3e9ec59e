// One GET exchange over libcurl: the request to one address and its response,
// under the time limits, body cap, sink and progress of a Request. The client
// (curl_client_posix.cpp) chains exchanges to follow redirects.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "net/exchange.h"
#include "net/http_client.h"

namespace herald::net::curl {

// Performs the exchange on the calling thread and returns the response, or an
// error as described for HttpClient::Get.
Result<Outcome> Perform(const Exchange& exchange);

}  // namespace herald::net::curl
