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
find_package(nlohmann_json REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
# libcurl is loaded at run time (libcurl.so.4, with the first request): its
# headers and OpenSSL's are needed to build; libcurl is built against OpenSSL,
# and we only set how OpenSSL starts (platform/linux/http.cpp).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

# spdlog and toml++ are compiled from their headers into the one source of
# the library that includes each (core/log.cpp, core/toml_read.cpp), as in the
# Windows build: their shared libraries cost every program their resident
# pages and relocations at start for the little of them it uses. The same
# target names as the packages' own; their headers are in the compiler's own
# include path.
find_path(VELTO_SPDLOG_INCLUDE_DIR spdlog/spdlog.h REQUIRED)
find_path(VELTO_TOMLPP_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(spdlog::spdlog INTERFACE IMPORTED GLOBAL)
# Debian's spdlog formats with the fmt library (SPDLOG_FMT_EXTERNAL in its tweakme.h).
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
add_library(PkgConfig::TOMLPP INTERFACE IMPORTED GLOBAL)
target_compile_definitions(PkgConfig::TOMLPP INTERFACE TOML_HEADER_ONLY=1)

if(VELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  # The tests' local HTTP servers.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

if(VELTO_BUILD_DESKTOP)
  # Desktop program: the tray picture's PNG form (zlib); GTK windows and
  # menus, the tray indicator; cairo, which the tests draw the tray picture
  # with to compare.
  find_package(ZLIB REQUIRED)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
