# Third-party libraries. Header-only ones come from the system include folder on
# Linux; the Windows toolchain points them at copies that do not drag the
# host's other headers along.
find_package(Threads REQUIRED)
if(WIN32)
  include(HeraldWindowsDependencies)
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(fmt REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  find_package(CURL REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # The Secret Service client that keeps the profile store's key.
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  # Xlib places the game's window, which Wine shows on the X display.
  find_package(X11 REQUIRED)
  # The launcher's own window: GTK 3 and its WebKitGTK web view.
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  if(HERALD_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
endif()

if(HERALD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
