# herald_add_module(<name> [DEPS <targets...>])
#
# Builds src/<name>/*.cpp into the static library herald_<name>. Files ending in
# _posix.cpp (tests: _posix_test.cpp) are built only for POSIX targets and files
# ending in _win.cpp (_win_test.cpp) only
# for Windows, so platform code is chosen by file suffix and never by #if.
function(herald_platform_sources out)
  set(kept)
  foreach(f IN LISTS ARGN)
    if(WIN32 AND f MATCHES "_posix(_test)?\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win(_test)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

function(herald_add_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")  # program entry points are not library code
  herald_platform_sources(srcs ${srcs})
  if(NOT srcs)
    return()  # a module whose first files have not landed yet
  endif()
  add_library(herald_${name} STATIC ${srcs})
  target_include_directories(herald_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(herald_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  herald_warnings(herald_${name})
endfunction()

# herald_add_tests(<name> [DEPS <targets...>])
#
# Builds tests/<name>/*_test.cpp into one GoogleTest executable <name>_tests and
# registers it with CTest.
function(herald_add_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp")
  herald_platform_sources(srcs ${srcs})
  if(NOT srcs OR NOT TARGET herald_${name})
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} herald_test_support GTest::gmock GTest::gtest_main)
  herald_warnings(${name}_tests)
  herald_test_warnings(${name}_tests)
  herald_unity_tests(${name}_tests)
  add_test(NAME ${name} COMMAND ${name}_tests --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

function(herald_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
endfunction()

# With HERALD_UNITY_TESTS, test programs compile in unity batches even where
# the launcher's own code does not (the ASan preset): the product code still
# compiles file by file, so a missing include there still shows.
function(herald_unity_tests target)
  if(HERALD_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Test code builds with optimisation too (release and unity builds), where
# g++ 12 reports false -Wrestrict overlaps inside std::string's operator+
# (GCC bug 105651); the launcher's own code keeps the warning.
function(herald_test_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
