# Cross-build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread-model compilers are named explicitly: the win32 ones have no
# std::mutex or std::condition_variable. Programs link statically, so they need
# no DLL of the compiler's next to them. Tests run under wine, in a prefix of
# the build folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VELTO_WINE wine)
if(VELTO_WINE)
  # A list: CTest and test discovery put it before every test command.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${VELTO_WINE})
endif()
