# SPDX-License-Identifier: MIT
# The version of the project() line, in one generated header, vexaro_version.h,
# for the program's --version and for the tests that check it. Link
# vexaro_version to include it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexaro_version.h.in ${PROJECT_BINARY_DIR}/generated/vexaro_version.h @ONLY)
add_library(vexaro_version INTERFACE)
target_include_directories(vexaro_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
