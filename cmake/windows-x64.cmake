# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour, package g++-mingw-w64-x86-64-posix). The programs run under Wine:
#   cmake -S . -B build-windows --toolchain cmake/windows-x64.cmake
#   cmake --build build-windows && ctest --test-dir build-windows
# Wine wants a prefix it may write: scripts/test-hosts makes one in the build
# directory (WINEPREFIX) and sets WINEDEBUG=-all.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the program needs no DLL beyond the system's (no libstdc++,
# libgcc or winpthread DLL beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine through a wrapper that gives it a prefix of its own (see wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
