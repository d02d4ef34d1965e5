# SPDX-License-Identifier: MIT
# The version of the project() line and the copyright line of LICENSE, in one
# generated header, vexaro_version.h, for the program's --version and for the
# tests that check it. Link vexaro_version to include it.
set(vexaroLicense ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
file(STRINGS ${vexaroLicense} VEXARO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VEXARO_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line that begins with \"Copyright \"")
endif()
# A new copyright line reaches the header at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vexaroLicense})
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexaro_version.h.in ${PROJECT_BINARY_DIR}/generated/vexaro_version.h @ONLY)
add_library(vexaro_version INTERFACE)
target_include_directories(vexaro_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
