// The header check of a Linux launcher build.
#pragma once

#include <string_view>

#include "base/result.h"

namespace herald::selfupdate {

inline const Sentinel ErrInvalidELF{"elf: invalid image"};
inline const Sentinel ErrNotELFLauncher{"elf: not launcher architecture"};

// Succeeds for a little-endian ELF64 image of type ET_EXEC or ET_DYN for
// x86-64 (EM_X86_64). Errors: ErrInvalidELF when the identification or the
// header is missing; ErrNotELFLauncher wrapped with the offending class,
// byte order, type or machine otherwise.
Status ValidateELFLauncher(std::string_view image);

}  // namespace herald::selfupdate
