// One-time libgcrypt initialisation; every crypto entry point calls it first.
#pragma once

namespace herald::crypto {

void EnsureGcrypt();

}  // namespace herald::crypto
