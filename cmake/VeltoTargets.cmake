# Build variants: every library exists plain and under AddressSanitizer +
# UndefinedBehaviorSanitizer ("<name>-sanitized"), and, for the unit tests
# only, under ThreadSanitizer ("<name>-tsan"); every program exists plain and
# sanitized. A sanitizer report aborts the process and fails its test. Without
# the tests, and on Windows, only the plain variant is built.
set(VELTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(VELTO_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
# Our copies of the standard library's inline code stay our own. Exported
# from a program, they stand in for a shared library's copies: the web
# engine's shared pointers, built without run-time type information, were
# released by the sanitized velto-gui's checked copy, whose type check failed
# on them and ended the program.
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
# What the tests run with: a race report ends the test at once, as a failure.
set(VELTO_TSAN_OPTIONS "halt_on_error=1:second_deadlock_stack=1")
# The sanitized variants and the tests' own code are built to be run by the
# tests, not shipped: -O1 is what the sanitizers are meant to run at, and line
# tables (-g1) are all a report's stack needs. Full debug information and -O2
# on these made up more than half of a clean build's compile time.
set(VELTO_TEST_BUILD_FLAGS $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
# The Windows build is only run by its tests under wine, never debugged on
# these machines: no debug information at all there.
if(WIN32)
  set(VELTO_TEST_BUILD_FLAGS $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)
endif()
if(VELTO_BUILD_TESTS AND NOT WIN32)
  set(VELTO_VARIANTS plain sanitized tsan)
  set(VELTO_PROGRAM_VARIANTS plain sanitized)
else()
  set(VELTO_VARIANTS plain)
  set(VELTO_PROGRAM_VARIANTS plain)
endif()

# Every target of ours builds clean under these warnings; CI (where the CI
# variable is set) turns them into errors. They are set for the whole tree
# here, once: outside libraries come in as imported targets, whose headers
# are system includes, so their warnings do not count.
set(VELTO_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic)
if(DEFINED ENV{CI})
  set(velto_warnings_as_errors_default ON)
else()
  set(velto_warnings_as_errors_default OFF)
endif()
option(VELTO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ${velto_warnings_as_errors_default})
if(VELTO_WARNINGS_AS_ERRORS)
  list(APPEND VELTO_WARNINGS -Werror)
endif()
add_compile_options(${VELTO_WARNINGS})

function(velto_variant_name out base variant)
  if(variant STREQUAL "plain")
    set(${out} "${base}" PARENT_SCOPE)
  else()
    set(${out} "${base}-${variant}" PARENT_SCOPE)
  endif()
endfunction()

# The prefix of a variant's test names: "", "sanitized." or "tsan.".
function(velto_variant_test_prefix out variant)
  if(variant STREQUAL "plain")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${variant}." PARENT_SCOPE)
  endif()
endfunction()

function(velto_apply_variant target variant)
  if(variant STREQUAL "sanitized")
    set(flags ${VELTO_SANITIZER_FLAGS})
  elseif(variant STREQUAL "tsan")
    set(flags ${VELTO_TSAN_FLAGS})
  else()
    return()
  endif()
  target_compile_options(${target} PRIVATE ${flags} ${VELTO_TEST_BUILD_FLAGS})
  target_link_options(${target} PRIVATE ${flags})
  # The sanitizers' instrumentation makes GCC's flow analysis see the
  # standard library's variant members as maybe uninitialized (false
  # reports); the plain build keeps that warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${variant})
  endif()
endfunction()

# velto_add_program(NAME SOURCES ... [LIBS ...] [DESCRIPTION TEXT]): a program
# in each program variant, linked with the matching variant of the library.
# A shipped program gives a DESCRIPTION: on Windows it then carries the
# resources the system shows for a program file (cmake/windows/program.rc.in).
function(velto_add_program name)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  set(resources)
  if(WIN32 AND ARG_DESCRIPTION)
    velto_program_resources(resources ${name} "${ARG_DESCRIPTION}")
  endif()
  foreach(variant IN LISTS VELTO_PROGRAM_VARIANTS)
    velto_variant_name(target ${name} ${variant})
    velto_variant_name(lib velto ${variant})
    add_executable(${target} ${ARG_SOURCES} ${resources})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
    target_link_libraries(${target} PRIVATE ${lib} ${ARG_LIBS})
    velto_apply_variant(${target} ${variant})
  endforeach()
endfunction()

# velto_program_resources(VARIABLE PROGRAM DESCRIPTION): the resource script
# of a Windows program: the program's icon (the bundle's, made as the desktop
# program's is), version information of the project's version and a manifest.
function(velto_program_resources variable program description)
  set(dir ${CMAKE_BINARY_DIR}/program-resources)
  set(VELTO_RC_ICON ${dir}/velto.ico)
  set(bundle_icon ${CMAKE_SOURCE_DIR}/gui/icons/icon.ico)
  get_property(made GLOBAL PROPERTY VELTO_PROGRAM_ICON_MADE)
  if(NOT made)
    find_program(VELTO_ICOTOOL icotool)
    if(NOT VELTO_ICOTOOL)
      message(FATAL_ERROR "icotool is missing: run tools/setup-debian.sh (package icoutils)")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DICOTOOL=${VELTO_ICOTOOL} -DBUNDLE_ICON=${bundle_icon}
                            -DOUT=${VELTO_RC_ICON} -P ${CMAKE_SOURCE_DIR}/gui/windows/make-icon.cmake
                    COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bundle_icon}
                                                                   ${CMAKE_SOURCE_DIR}/gui/windows/make-icon.cmake)
    set_property(GLOBAL PROPERTY VELTO_PROGRAM_ICON_MADE TRUE)
  endif()
  set(VELTO_RC_PROGRAM ${program})
  set(VELTO_RC_DESCRIPTION "${description}")
  set(VELTO_RC_MANIFEST ${dir}/${program}.exe.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.exe.manifest.in ${VELTO_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${program}.rc @ONLY)
  set_source_files_properties(${dir}/${program}.rc PROPERTIES OBJECT_DEPENDS "${VELTO_RC_ICON};${VELTO_RC_MANIFEST}")
  set(${variable} ${dir}/${program}.rc PARENT_SCOPE)
endfunction()

# velto_suite_unavailable(SUITE WHAT): a test suite cannot run here because
# WHAT is missing. A developer's configure leaves it out with a notice; under
# CI (the CI environment variable set when configuring) the run fails instead,
# so a suite is never lost without anyone seeing it.
function(velto_suite_unavailable suite what)
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "${suite} cannot run: ${what} missing (CI is set; tools/setup-debian.sh installs everything)")
  endif()
  message(STATUS "${suite} disabled: ${what} missing")
endfunction()

# velto_unity_build(TARGET): TARGET's sources compiled eight to a translation
# unit, so that the standard library's and the outside libraries' headers are
# read, and their inline code generated, once per eight files instead of once
# per file. The sources of such a target therefore keep their file-local names
# apart from each other's.
#
# On Windows, a source that includes the system's headers (directly or through
# a test helper) is compiled on its own: their macros (`interface`, `min`, ...)
# would otherwise reach the sources after it in the same unit.
function(velto_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(NOT WIN32)
    return()
  endif()
  set(system_headers "windows\\.h|winsock2\\.h|ws2tcpip\\.h")
  file(GLOB helpers ${CMAKE_SOURCE_DIR}/tests/support/*.hpp)
  foreach(helper IN LISTS helpers)
    file(STRINGS ${helper} hits REGEX "#include <(${system_headers})>")
    if(hits)
      get_filename_component(name ${helper} NAME)
      string(REPLACE "." "\\." name ${name})
      string(APPEND system_headers "|support/${name}")
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue() # generated
    endif()
    file(STRINGS ${path} hits REGEX "#include [<\"](${system_headers})[>\"]")
    if(hits)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# velto_library_build(TARGET VARIANT): a library of ours in a build variant.
# The variants that only the tests run (sanitized, tsan) and the Windows build
# are compiled as unity builds (velto_unity_build), the Windows build at the
# tests' build flags; the plain Linux build keeps one translation unit per
# source, the way clang-tidy (tools/check-tidy.sh) checks them and a developer
# debugs them, unless VELTO_UNITY_BUILD asks for a quick build to run.
function(velto_library_build target variant)
  velto_apply_variant(${target} ${variant})
  if(WIN32)
    target_compile_options(${target} PRIVATE ${VELTO_TEST_BUILD_FLAGS})
  endif()
  if(WIN32 OR VELTO_UNITY_BUILD OR NOT variant STREQUAL "plain")
    velto_unity_build(${target})
  endif()
endfunction()

# velto_test_program_build(TARGET): a test program's own code, built for
# compile speed: the test build flags, and a unity build (velto_unity_build).
# On Windows it also marks its start for the wine runner (cmake/run-under-wine.sh).
function(velto_test_program_build target)
  target_compile_options(${target} PRIVATE ${VELTO_TEST_BUILD_FLAGS})
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/wine_runner/start_mark.cpp)
  endif()
  velto_unity_build(${target})
endfunction()
