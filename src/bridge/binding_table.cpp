#include "bridge/binding_table.h"

#include "base/strings.h"

namespace herald::bridge {

Result<json> BindingTable::Invoke(std::string_view method, const json& args) const {
  auto it = calls_.find(method);
  if (it == calls_.end()) return Error("unknown method " + Quote(method));
  Result<json> result = [&]() -> Result<json> {
    try {
      return it->second(args);
    } catch (const std::exception& e) {
      // A bound operation must not throw; if one does, the caller still gets
      // an answer and the process keeps serving.
      return Error(std::string(method) + ": internal error: " + e.what());
    }
  }();
  if (!result && errorFilter_) return Error(errorFilter_(result.error().Text()));
  return result;
}

}  // namespace herald::bridge
