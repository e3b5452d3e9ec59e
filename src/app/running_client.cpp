/*
 * Builds the ordered JSON object the interface receives for a launched client, with its start time
 * written as RFC 3339 text.
 */
#include "app/running_client.h"

namespace herald::app {

nlohmann::ordered_json ToJSON(const RunningClient& client) {
  return {{"pid", client.PID},
          {"profileId", client.ProfileID},
          {"label", client.Label},
          {"boxIndex", client.BoxIndex},
          {"startedAt", FormatRFC3339(client.StartedAt)},
          {"alive", client.Alive}};
}

}  // namespace herald::app
