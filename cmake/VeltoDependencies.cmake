# Every library comes from a Debian package that tools/setup-debian.sh installs.
# The terminal program needs only the first group; the desktop program and the
# tests are looked for only when they are built.
find_package(Threads REQUIRED)
if(WIN32)
  include(VeltoWindowsDependencies)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
# libcurl is loaded at run time (libcurl.so.4, with the first request): its
# headers and OpenSSL's are needed to build; libcurl is built against OpenSSL,
# and we only set how OpenSSL starts (platform/linux/http.cpp).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)

if(VELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  # The tests' local HTTP servers.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

if(VELTO_BUILD_DESKTOP)
  # Desktop program: GTK windows and menus, the tray indicator, cairo drawing.
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
