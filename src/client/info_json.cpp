/*
 * Turns a client Info record into the JSON object the interface receives, with members in a fixed
 * order and the link time stamp formatted as text.
 */
#include "client/client.h"

namespace herald::client {

nlohmann::ordered_json ToJSON(const Info& info) {
  return {
      {"root", info.Root},
      {"exePath", info.ExePath},
      {"pe32", info.PE32},
      {"linkTimestamp", FormatTime(info.LinkTimestamp)},
      {"exeSize", info.ExeSize},
      {"exeSHA256", info.ExeSHA256},
      {"exeMaskedSHA256", info.ExeMaskedSHA256},
      {"hasResources", info.HasResources},
      {"markers", info.Markers},
      {"verdict", info.Verdict},
  };
}

}  // namespace herald::client
