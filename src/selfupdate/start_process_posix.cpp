/*
 * On POSIX, builds an argv with the program path first and the args after it unchanged, then hands
 * it to SpawnDetached.
 */
#include "platform/spawn_posix.h"
#include "selfupdate/start_process.h"

namespace herald::selfupdate {

Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  platform::SpawnRequest request;
  request.argv.push_back(program.string());
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  return platform::SpawnDetached(request);
}

}  // namespace herald::selfupdate
