# SPDX-License-Identifier: MIT
# A cross build has no GoogleTest for its target system: build it from the
# sources of Debian's googletest package, with the cross compiler.
set(VEXARO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${VEXARO_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(WARNING "No GoogleTest sources in ${VEXARO_GOOGLETEST_SOURCE}, so the tests are not built "
                  "(apt-get install googletest)")
  set(VEXARO_BUILD_TESTS OFF)
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VEXARO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
