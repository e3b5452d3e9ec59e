// One GET exchange: the request to one address and its response. Each backend
// performs exchanges; FollowRedirects (net/redirect.h) chains them.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "net/http_client.h"

namespace herald::net {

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

}  // namespace herald::net
