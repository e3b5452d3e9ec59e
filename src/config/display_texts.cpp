// Making the configuration's texts safe to show: a document from the network
// may carry control or invisible formatting characters in any text.
#include "base/strings.h"
#include "config/config.h"
#include "textsafe/textsafe.h"

namespace herald::config {
namespace {

constexpr int kMaxTitleChars = 120;
constexpr int kMaxNameChars = 80;

void sanitize(std::string& text, int limit) { text = textsafe::Sanitize(text, limit); }

}  // namespace

std::vector<std::string> SanitizeTips(const std::vector<std::string>& tips) {
  std::vector<std::string> kept;
  for (const auto& tip : tips) {
    if (kept.size() == kMaxTips) break;
    std::string clean(TrimSpace(textsafe::Sanitize(tip, kMaxTipChars)));
    if (!clean.empty()) kept.push_back(std::move(clean));
  }
  return kept;
}

void SanitizeDisplayTexts(Config& config) {
  sanitize(config.LauncherTitle, kMaxTitleChars);
  sanitize(config.Version, kMaxNameChars);
  sanitize(config.DefaultTheme, kMaxNameChars);
  for (auto& theme : config.AvailableThemes) sanitize(theme, kMaxNameChars);
  for (auto* env : {&config.Server.Live, &config.Server.Test, &config.Server.Local}) {
    sanitize(env->Name, kMaxNameChars);
    sanitize(env->ServerSelect, kMaxNameChars);
  }
  config.Tips = SanitizeTips(config.Tips);
}

}  // namespace herald::config
