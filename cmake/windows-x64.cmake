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

# The oldest Windows the program runs on is Windows 7 (and Server 2008 R2),
# _WIN32_WINNT 0x0601: the headers leave out much of what later versions
# added, a newer call that they do declare is used only after asking whether
# the system has it (see the Windows host), and the loader refuses the
# program on anything older. scripts/test-hosts checks the DLLs it imports.
set(VEXARO_WIN32_WINNT 0x0601)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=${VEXARO_WIN32_WINNT} -DWINVER=${VEXARO_WIN32_WINNT}")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=${VEXARO_WIN32_WINNT} -DWINVER=${VEXARO_WIN32_WINNT}")

# Static: the program needs no DLL beyond the system's (no libstdc++,
# libgcc or winpthread DLL beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-os-version,6,--minor-os-version,1,--major-subsystem-version,6,--minor-subsystem-version,1")

# Wine through a wrapper that gives it a prefix of its own (see wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
