# SPDX-License-Identifier: MIT
# The warnings of our own code: each of our targets links vexaro_warnings, so
# that what is built with them alone (GoogleTest from source in a cross
# build) keeps its own.
option(VEXARO_WERROR "Make compiler warnings errors (CI turns it on)" OFF)
add_library(vexaro_warnings INTERFACE)
target_compile_options(vexaro_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
# The build is warning-free; CI keeps it so.
if(VEXARO_WERROR)
  target_compile_options(vexaro_warnings INTERFACE -Werror)
endif()
