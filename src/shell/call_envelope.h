// The bound-call envelope every shell carries between the page and the
// binding table, whatever the transport (an HTTP body in browser mode, a
// script message in the native window):
//
//   page -> shell  {"method": "<BoundOperation>", "args": [<arguments>]}
//   shell -> page  {"result": <JSON>} or {"error": "<the error's text>"}
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/binding_table.h"

namespace herald::shell {

struct CallRequest {
  std::string method;
  nlohmann::ordered_json args = nlohmann::ordered_json::array();  // absent or null: no arguments
};

// Reads the method and arguments of a call envelope (a parsed JSON value).
// Errors name the faulty member, prefixed "bridge: ".
Result<CallRequest> ReadCallRequest(const nlohmann::ordered_json& envelope);

// Runs the call through the table (which applies its error filter) and
// returns the answer envelope.
nlohmann::ordered_json AnswerCall(const bridge::BindingTable& table, const CallRequest& call);

// JSON text for the page: invalid UTF-8 in strings is replaced, never thrown.
std::string DumpJSON(const nlohmann::ordered_json& value);

}  // namespace herald::shell
