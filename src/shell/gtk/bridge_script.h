// The script channel of the native window, as text: what the page posts and
// the scripts the shell evaluates in the page. The page's bridge module owns
// window.__heraldBridge; the shell only calls it.
//
//   page -> shell  window.webkit.messageHandlers.herald.postMessage(
//                      '{"id": <n>, "method": "...", "args": [...]}')
//   shell -> page  window.__heraldBridge.answer(<n>, {"result": ...} | {"error": "..."})
//                  window.__heraldBridge.event("<name>", <data>)
//   at document start, before the page's scripts: window.__heraldShell = {kind, windowControls}
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/call_envelope.h"
#include "shell/shell.h"

namespace herald::shell::gtk {

// The name of the script message handler (window.webkit.messageHandlers.herald).
inline constexpr const char* kMessageHandlerName = "herald";

struct BridgeMessage {
  nlohmann::ordered_json id;  // a non-negative integer, echoed in the answer
  Result<CallRequest> call;   // an envelope fault is answered to the page as an error
};

// Reads a posted message. Fails only when there is no id to answer to.
Result<BridgeMessage> ReadBridgeMessage(std::string_view text);

// Scripts for the page. Values enter them as a string literal that
// JSON.parse reads back, escaped to ASCII, so no text can end the literal or
// the script around it.
std::string AnswerScript(const nlohmann::ordered_json& id, const nlohmann::ordered_json& envelope);
std::string EventScript(std::string_view event, const nlohmann::ordered_json& data);
std::string ShellInfoScript(const ShellInfo& info);

}  // namespace herald::shell::gtk
