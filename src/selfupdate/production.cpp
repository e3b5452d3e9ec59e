/*
 * Builds the Applier used in the real program: the staging folder and executable lookup come from
 * the caller, StartDetached launches the new build, and exit is status 0.
 */
#include <cstdlib>

#include "selfupdate/applier.h"
#include "selfupdate/start_process.h"

namespace herald::selfupdate {

Applier NewProductionApplier(std::string stagingDir,
                             std::function<herald::Result<std::filesystem::path>()> exePath) {
  Applier a;
  a.StagingDir = std::move(stagingDir);
  a.ExePath = std::move(exePath);
  a.Exec = StartDetached;
  a.Exit = [] { std::exit(0); };
  return a;
}

}  // namespace herald::selfupdate
