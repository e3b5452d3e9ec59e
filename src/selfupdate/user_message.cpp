// The sentence the user sees for a self-update error. The first matching row
// wins; ErrSignature comes before ErrVerification because it carries both,
// and the disk's problems come before the transport's.
#include "selfupdate/errors.h"

namespace herald::selfupdate {

std::string UserMessage(const Error* err) {
  if (err == nullptr) return "";
  if (Is(*err, ErrNotConfigured)) return "Launcher updates are not configured.";
  if (Is(*err, ErrSignature)) {
    return "The update information failed its signature check, so it was ignored.";
  }
  if (Is(*err, ErrVerification)) {
    return "Update verification failed. The current launcher was not changed.";
  }
  if (Is(*err, ErrNoSpace)) {
    return "Not enough free space to download the update. Free some disk space and try again.";
  }
  if (Is(*err, ErrStagingFolder)) {
    return "The launcher cannot write its update folder. Check that the launcher's settings "
           "folder is writable, then try again.";
  }
  if (Is(*err, ErrNetwork)) return "Update download failed. Check your connection and try again.";
  if (Is(*err, ErrInstall) || Is(*err, ErrResolveExecutable)) {
    return "Update installation failed. The current launcher was not changed.";
  }
  if (Is(*err, ErrCanceled) || Is(*err, ErrDeadlineExceeded)) {
    return "Update download failed. Check your connection and try again.";
  }
  return "Update installation failed. The current launcher was not changed.";
}

std::string UserMessage(const std::optional<Error>& err) {
  return UserMessage(err ? &*err : nullptr);
}

}  // namespace herald::selfupdate
