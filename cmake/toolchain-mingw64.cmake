# Cross-compiling for Windows x64 with Debian's mingw-w64 (g++ 12).
#
# The "posix" flavour of the compiler is used: its C++ library has std::thread
# and std::mutex (the "win32" flavour of g++ 12 has neither). Everything the
# programs need from the compiler's runtime is linked in statically, so the
# .exe files run without extra DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HERALD_MINGW_TRIPLE x86_64-w64-mingw32)
set(HERALD_MINGW_SYSROOT /usr/${HERALD_MINGW_TRIPLE})

set(CMAKE_C_COMPILER ${HERALD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HERALD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HERALD_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${HERALD_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${HERALD_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Libraries and headers come from the mingw-w64 tree only, never from the
# host's /usr/include or /usr/lib; programs (pkg-config, cmake) from the host.
set(CMAKE_FIND_ROOT_PATH ${HERALD_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the mingw-w64 tree (libgcrypt, gpg-error).
set(ENV{PKG_CONFIG_LIBDIR} ${HERALD_MINGW_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 is the oldest system the launcher supports.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# -static: libstdc++, libgcc and winpthread (and libgcrypt/libgpg-error) are
# taken from their static archives.
# --allow-multiple-definition: g++ 12 for mingw-w64 emits the C++23 inline
# std::type_info::operator== into every object that compares types, and the
# static libstdc++ holds its own copy (a compiler fault fixed in later
# releases); both copies are the same function. The Linux build still
# catches duplicate definitions in our own code.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
