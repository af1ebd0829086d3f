# The Windows build's libraries (cross-compiled with mingw-w64): Debian ships
# none of them for Windows, so the header-only ones are used from their Linux
# packages' headers and GoogleTest is built from its source package.
#
# /usr/include itself never goes on the compiler's include path (its C headers
# are glibc's); only the folders named here are linked into a folder of the
# build's own.
set(VELTO_WINDOWS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/xinclude)
file(MAKE_DIRECTORY ${VELTO_WINDOWS_INCLUDE_DIR})
foreach(folder fmt spdlog nlohmann toml++ CLI)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run tools/setup-debian.sh")
  endif()
  if(NOT EXISTS ${VELTO_WINDOWS_INCLUDE_DIR}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${VELTO_WINDOWS_INCLUDE_DIR}/${folder} SYMBOLIC)
  endif()
endforeach()

# The same target names as the Linux packages' own, so that the rest of the
# build does not tell the systems apart.
function(velto_header_only_target name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${VELTO_WINDOWS_INCLUDE_DIR})
  target_compile_definitions(${name} INTERFACE ${ARGN})
endfunction()
velto_header_only_target(fmt::fmt FMT_HEADER_ONLY=1)
velto_header_only_target(spdlog::spdlog FMT_HEADER_ONLY=1)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
velto_header_only_target(nlohmann_json::nlohmann_json)
velto_header_only_target(CLI11::CLI11)
velto_header_only_target(PkgConfig::TOMLPP TOML_HEADER_ONLY=1)

# The desktop program's core: zlib for the tray picture's PNG form, Debian's
# mingw build (libz-mingw-w64-dev), linked statically as everything here.
if(VELTO_BUILD_DESKTOP)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
endif()

if(VELTO_BUILD_TESTS)
  set(VELTO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
  if(NOT EXISTS ${VELTO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "${VELTO_GOOGLETEST_SOURCE_DIR} is missing: run tools/setup-debian.sh")
  endif()
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELTO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
