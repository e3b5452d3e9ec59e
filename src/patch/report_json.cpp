// The records of an application as the interface receives them.
#include "patch/engine.h"
#include "patch/patch.h"

namespace herald::patch {

// Takes the path by value and moves it in; both text fields come from the error.
Failure MakeFailure(std::string path, const Error& err) {
  return {.Path = std::move(path), .Message = UserMessage(err), .Detail = Detail(err)};
}

nlohmann::ordered_json ToJSON(const Failure& f) {
  nlohmann::ordered_json out = {{"path", f.Path}, {"message", f.Message}};
  // The "detail" key appears only when there is detail text.
  if (!f.Detail.empty()) out["detail"] = f.Detail;
  return out;
}

// Each failure goes through the Failure overload, and ordered_json keeps the keys in the order
// written.
nlohmann::ordered_json ToJSON(const Report& r) {
  auto failed = nlohmann::ordered_json::array();
  for (const Failure& f : r.Failed) failed.push_back(ToJSON(f));
  return {{"placed", r.Placed},
          {"removed", r.Removed},
          {"keptLocal", r.KeptLocal},
          {"keptOwn", r.KeptOwn},
          {"verifiedPaths", r.VerifiedPaths},
          {"failed", std::move(failed)},
          {"verified", r.Verified}};
}

// Every field is always written, even when empty or zero.
nlohmann::ordered_json ToJSON(const Event& e) {
  return {{"operationId", e.OperationID},
          {"environment", e.Environment},
          {"clientRoot", e.ClientRoot},
          {"phase", e.Phase},
          {"path", e.Path},
          {"done", e.Done},
          {"total", e.Total},
          {"message", e.Message}};
}

}  // namespace herald::patch
