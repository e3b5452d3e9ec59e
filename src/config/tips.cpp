// Making the configuration's tips safe to show.
#include "base/strings.h"
#include "config/config.h"
#include "textsafe/textsafe.h"

namespace herald::config {

// Keeps at most kMaxTips tips, in order. A tip that is empty after sanitising and trimming is
// dropped and does not use up a place.
std::vector<std::string> SanitizeTips(const std::vector<std::string>& tips) {
  std::vector<std::string> kept;
  for (const auto& tip : tips) {
    if (kept.size() == kMaxTips) break;
    std::string clean(TrimSpace(textsafe::Sanitize(tip, kMaxTipChars)));
    if (!clean.empty()) kept.push_back(std::move(clean));
  }
  return kept;
}

}  // namespace herald::config
