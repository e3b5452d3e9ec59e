# Third-party libraries for the Windows (mingw-w64) build, included by
# HeraldDependencies.cmake. Nothing here reads the host's /usr/include
# directly: the header-only libraries are staged as copies in the build tree
# and only those copies are put on the include path.
set(HERALD_WIN_STAGE "${CMAKE_BINARY_DIR}/third_party")

# nlohmann/json and fmt: copies of the Debian headers. fmt is used header-only.
foreach(lib nlohmann fmt)
  if(NOT IS_DIRECTORY "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/install-deps.sh")
  endif()
  file(COPY "/usr/include/${lib}" DESTINATION "${HERALD_WIN_STAGE}/include")
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${HERALD_WIN_STAGE}/include")
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${HERALD_WIN_STAGE}/include")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

# cpp-httplib: the complete single header from Debian's source package
# (scripts/fetch-httplib-header.sh). It keeps the target name of the Linux
# build, so the loopback servers link it the same way on both systems.
set(HERALD_HTTPLIB_INCLUDE "${PROJECT_SOURCE_DIR}/build/deps/cpp-httplib/include" CACHE PATH
    "Folder holding the single-header httplib.h for Windows")
if(NOT EXISTS "${HERALD_HTTPLIB_INCLUDE}/httplib.h")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-httplib-header.sh"
                  RESULT_VARIABLE fetched OUTPUT_QUIET)
  if(NOT fetched EQUAL 0 OR NOT EXISTS "${HERALD_HTTPLIB_INCLUDE}/httplib.h")
    message(FATAL_ERROR "httplib.h for Windows is missing: run scripts/fetch-httplib-header.sh")
  endif()
endif()
file(COPY "${HERALD_HTTPLIB_INCLUDE}/httplib.h" DESTINATION "${HERALD_WIN_STAGE}/httplib")
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE "${HERALD_WIN_STAGE}/httplib")
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

# libgcrypt and libgpg-error from the mingw-w64 tree, linked statically (the
# toolchain links with -static, which picks their .a archives).
find_path(HERALD_GCRYPT_INCLUDE gcrypt.h REQUIRED)
find_library(HERALD_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
find_library(HERALD_GPG_ERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
add_library(PkgConfig::GCRYPT INTERFACE IMPORTED)
target_include_directories(PkgConfig::GCRYPT SYSTEM INTERFACE "${HERALD_GCRYPT_INCLUDE}")
target_link_libraries(PkgConfig::GCRYPT INTERFACE "${HERALD_GCRYPT_LIB}" "${HERALD_GPG_ERROR_LIB}" ws2_32)

# GoogleTest built from Debian's sources with the cross compiler.
if(HERALD_BUILD_TESTS)
  set(HERALD_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  if(NOT EXISTS "${HERALD_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources are missing: run scripts/install-deps.sh")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # Its CMake files define the GTest::gtest, GTest::gmock... aliases too.
  add_subdirectory("${HERALD_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# Windows headers: no min/max macros, and the lean set (each file includes
# what it uses, winsock2.h included).
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
