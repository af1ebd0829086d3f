# Configures SOURCE_DIR in WORK_DIR with VELTO_BUILD_DESKTOP, VELTO_BUILD_TESTS
# and VELTO_FUZZ off, with GoogleTest and Benchmark disabled and a pkg-config
# that knows none of the desktop's or the tests' modules, then checks that the
# terminal program is built and installed and the desktop program is not.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(hidden_modules gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 cairo glib-2.0 gio-2.0 libbrotlienc libbrotlidec
                   x11 cpp-httplib)
list(JOIN hidden_modules "|" pattern)
string(REPLACE "+" "\\+" pattern "${pattern}")
file(WRITE ${WORK_DIR}/pkg-config
"#!/bin/sh
# pkg-config without the desktop's and the tests' modules.
for arg in \"$@\"; do
  if printf '%s\\n' \"$arg\" | grep -Eq '^(${pattern})([ <>=]|$)'; then
    exit 1
  fi
done
exec '${PKG_CONFIG}' \"$@\"
")
file(CHMOD ${WORK_DIR}/pkg-config PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Make sure the stand-in really hides what it should.
execute_process(COMMAND ${WORK_DIR}/pkg-config --exists gtk+-3.0 RESULT_VARIABLE hidden)
execute_process(COMMAND ${WORK_DIR}/pkg-config --exists tomlplusplus RESULT_VARIABLE shown)
if(hidden EQUAL 0 OR NOT shown EQUAL 0)
  message(FATAL_ERROR "the stand-in pkg-config does not hide the desktop's modules (gtk+-3.0: ${hidden}, "
                      "tomlplusplus: ${shown})")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C}
          -DVELTO_BUILD_DESKTOP=OFF -DVELTO_BUILD_TESTS=OFF -DVELTO_FUZZ=OFF
          -DPKG_CONFIG_EXECUTABLE=${WORK_DIR}/pkg-config
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the terminal-only configure failed:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target help OUTPUT_VARIABLE targets)
foreach(wanted velto-tui velto)
  if(NOT targets MATCHES "(^|\n)${wanted}:")
    message(FATAL_ERROR "no ${wanted} target in the terminal-only build:\n${targets}")
  endif()
endforeach()
foreach(unwanted velto-gui velto_unit_tests velto-tui-sanitized velto-tsan velto-bench)
  if(targets MATCHES "(^|\n)${unwanted}:")
    message(FATAL_ERROR "${unwanted} is built in the terminal-only build")
  endif()
endforeach()

# Installed by the installers' rules, in a component of its own, so it does
# not depend on the desktop program being built.
file(READ ${WORK_DIR}/build/packaging/cmake_install.cmake install_rules)
if(NOT install_rules MATCHES "/bin/velto-tui\"")
  message(FATAL_ERROR "velto-tui is not installed without the desktop program:\n${install_rules}")
endif()
