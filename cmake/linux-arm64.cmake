# SPDX-License-Identifier: MIT
# Cross build for Linux on 64-bit ARM with Debian's aarch64-linux-gnu
# compiler (packages g++-aarch64-linux-gnu, libc6-dev-arm64-cross). The
# programs run under qemu-user:
#   cmake -S . -B build-arm64 --toolchain cmake/linux-arm64.cmake
#   cmake --build build-arm64 && ctest --test-dir build-arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that qemu needs no -L sysroot: given one, it looks every
# absolute path up inside the sysroot first, and tests that use absolute
# paths would then fail for the emulator's reason, not the program's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
