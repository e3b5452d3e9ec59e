/*
 * Turns a parsed call envelope into a method name and an argument array, runs it through the
 * binding table, and wraps the outcome as a result or error envelope. DumpJSON then renders the
 * answer as compact text for the page without throwing.
 */
#include "shell/call_envelope.h"

namespace herald::shell {

using json = nlohmann::ordered_json;

Result<CallRequest> ReadCallRequest(const json& envelope) {
  if (!envelope.is_object()) return Error("bridge: request body must be a JSON object");
  auto method = envelope.find("method");
  if (method == envelope.end() || !method->is_string()) {
    return Error("bridge: \"method\" must be a string");
  }
  CallRequest call{.method = method->get<std::string>()};
  if (auto a = envelope.find("args"); a != envelope.end() && !a->is_null()) {
    if (!a->is_array()) return Error("bridge: \"args\" must be an array");
    call.args = *a;
  }
  return call;
}

json AnswerCall(const bridge::BindingTable& table, const CallRequest& call) {
  auto result = table.Invoke(call.method, call.args);
  if (!result) return {{"error", result.error().Text()}};
  return {{"result", std::move(*result)}};
}

std::string DumpJSON(const json& value) {
  // Indent -1 gives one compact line; the replace handler puts U+FFFD in place of invalid UTF-8
  // bytes instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace herald::shell
