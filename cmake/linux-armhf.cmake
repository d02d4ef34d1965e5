# SPDX-License-Identifier: MIT
# Cross build for Linux on 32-bit ARM, hard float (Debian's and Raspberry Pi
# OS's armhf), with Debian's arm-linux-gnueabihf compiler (packages
# g++-arm-linux-gnueabihf, libc6-dev-armhf-cross). The programs run under
# qemu-user:
#   cmake -S . -B build-armhf --toolchain cmake/linux-armhf.cmake
#   cmake --build build-armhf && ctest --test-dir build-armhf
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# A 32-bit C library gives off_t and time_t 32 bits unless asked: a door
# file past 2 GiB could not be opened, and a time past 2038 not told. Every
# translation unit is compiled with both, GoogleTest's too, so that no two
# of them disagree on a structure that holds either.
# -Wno-psabi: GCC notes, for every span passed by value, that GCC 7.1
# changed how ARM passes it; nothing here links code from an older compiler.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -Wno-psabi")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that qemu needs no -L sysroot (see linux-arm64.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
