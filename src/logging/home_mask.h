// Masking the user's home directory in log text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace herald::logging {

inline constexpr std::string_view kHomePlaceholder = "%USERPROFILE%";

// Replaces the home directory, written with backslashes or with forward
// slashes and in any letter case, by "%USERPROFILE%".
class HomeMask {
 public:
  // The mask for `home`, or nullopt when the home is 3 characters or shorter
  // (a drive root would mask every path on the drive).
  static std::optional<HomeMask> For(std::string_view home);

  std::string Apply(std::string_view text) const;

 private:
  HomeMask(std::string asWritten, std::string forwardSlashes)
      : asWritten_(std::move(asWritten)), forwardSlashes_(std::move(forwardSlashes)) {}
  std::string asWritten_;
  std::string forwardSlashes_;
};

// `text` with the current user's home directory masked, for every detail
// shown to the player (the support log masks the same way).
std::string MaskUserHome(std::string_view text);

}  // namespace herald::logging
