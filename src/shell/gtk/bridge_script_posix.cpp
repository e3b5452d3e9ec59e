/*
 * Reads and writes the text that crosses the page's script channel. ReadBridgeMessage requires a
 * JSON object with a non-negative integer id; it leaves envelope faults inside the call result so
 * they can still be answered. The script builders embed each value as JSON.parse over an
 * ASCII-only string literal built by stringLiteral. Each builder guards its call on
 * window.__heraldBridge existing.
 */
#include "shell/gtk/bridge_script.h"

#include <fmt/format.h>

#include "base/json_parse.h"

namespace herald::shell::gtk {
namespace {

using json = nlohmann::ordered_json;

// A JavaScript string literal holding `text`: JSON string syntax with every
// character outside ASCII escaped (U+2028 and U+2029 among them) and "<"
// escaped too, so "</script>" or "<!--" never appear in the script.
std::string stringLiteral(std::string_view text) {
  const std::string quoted =
      json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string valueExpression(const json& value) {
  // The object {"a":1} becomes JSON.parse("{\"a\":1}").
  return fmt::format("JSON.parse({})", stringLiteral(DumpJSON(value)));
}

}  // namespace

Result<BridgeMessage> ReadBridgeMessage(std::string_view text) {
  auto message = ParseJSON(text);
  if (!message) return Error::Wrap("bridge: message is not JSON", message.error());
  if (!message->is_object()) return Error("bridge: message must be a JSON object");
  auto id = message->find("id");
  // Unsigned integers pass outright. A signed -1 fails, as do 1.5 and "7".
  if (id == message->end() || !id->is_number_integer() ||
      (!id->is_number_unsigned() && id->get<std::int64_t>() < 0)) {
    return Error("bridge: \"id\" must be a non-negative integer");
  }
  // A bad envelope still yields a message, so the page gets an error answer under its own id.
  return BridgeMessage{.id = *id, .call = ReadCallRequest(*message)};
}

std::string AnswerScript(const json& id, const json& envelope) {
  // The id is a bare integer, so it is dumped without quoting. void 0 leaves undefined as the
  // script's completion value.
  return fmt::format("window.__heraldBridge && window.__heraldBridge.answer({}, {}); void 0;",
                     DumpJSON(id), valueExpression(envelope));
}

std::string EventScript(std::string_view event, const json& data) {
  return fmt::format("window.__heraldBridge && window.__heraldBridge.event({}, {}); void 0;",
                     stringLiteral(event), valueExpression(data));
}

std::string ShellInfoScript(const ShellInfo& info) {
  const json value = {{"kind", info.kind}, {"windowControls", info.windowControls}};
  // Freezing keeps page scripts from changing the kind or windowControls fields.
  return fmt::format("window.__heraldShell = Object.freeze({});", valueExpression(value));
}

}  // namespace herald::shell::gtk
