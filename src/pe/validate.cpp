// The architecture checks: a PE32/i386 game client and a PE32+/x86-64 launcher.
#include <fmt/format.h>

#include "pe/pe.h"

namespace herald::pe {
namespace {

// "<sentinel text>: <detail>", still recognisable as the sentinel.
Error refusal(const Sentinel& sentinel, std::string_view detail) {
  return Error::Wrapping(fmt::format("{}: {}", sentinel.text, detail), {Error(sentinel)});
}

}  // namespace

Status ValidatePE32I386(std::string_view image) {
  HERALD_ASSIGN_OR_RETURN(Header h, Parse(image));
  // A PE32+ image is named by its magic even when its machine is also wrong.
  if (h.Magic == kMagicPE32Plus) return refusal(ErrNotPE32x86, "optional header magic 0x020b");
  if (h.Machine != kMachineI386)
    return refusal(ErrNotPE32x86, fmt::format("machine 0x{:x}", h.Machine));
  if (h.Magic != kMagicPE32) {
    return refusal(ErrNotPE32x86, fmt::format("optional header magic 0x{:x}", h.Magic));
  }
  return Ok();
}

Status ValidateLauncherExecutable(std::string_view image) {
  HERALD_ASSIGN_OR_RETURN(Header h, Parse(image));
  if (h.Machine != kMachineAMD64) {
    return refusal(ErrNotLauncherArchitecture, fmt::format("machine 0x{:x}", h.Machine));
  }
  if (h.Magic != kMagicPE32Plus) {
    return refusal(ErrNotLauncherArchitecture,
                   fmt::format("optional header magic 0x{:x}", h.Magic));
  }
  return Ok();
}

}  // namespace herald::pe
