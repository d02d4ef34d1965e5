# SPDX-License-Identifier: MIT
# Installs the systemd units; `cmake --install` runs it (so does the Debian
# package's build). The service names the program where this installation
# puts it, so it is made now, when the prefix is known: `cmake --install
# --prefix` may give another one than the build was configured with.
#
# Under the prefix /usr (the Debian package) the units go where Debian 12 keeps
# packaged units, /lib/systemd/system; under any other prefix to
# PREFIX/lib/systemd/system, which systemd also reads for /usr/local.
# VEXARO_SYSTEMD_UNIT_DIR, when set, is used instead.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${VEXARO_INSTALL_BINDIR}")
  set(VEXARO_INSTALLED_BINDIR "${VEXARO_INSTALL_BINDIR}")
else()
  set(VEXARO_INSTALLED_BINDIR "${prefix}/${VEXARO_INSTALL_BINDIR}")
endif()
if(VEXARO_SYSTEMD_UNIT_DIR)
  set(unitDir "${VEXARO_SYSTEMD_UNIT_DIR}")
elseif(prefix STREQUAL "/usr")
  set(unitDir /lib/systemd/system)
else()
  set(unitDir "${prefix}/lib/systemd/system")
endif()
if(NOT IS_ABSOLUTE "${unitDir}")
  set(unitDir "${prefix}/${unitDir}")
endif()

set(made "${VEXARO_UNIT_BUILD_DIR}/systemd")
configure_file("${VEXARO_UNIT_SOURCE_DIR}/vexaro-event@.service.in" "${made}/vexaro-event@.service" @ONLY)
file(INSTALL DESTINATION "${unitDir}" TYPE FILE FILES
     "${made}/vexaro-event@.service" "${VEXARO_UNIT_SOURCE_DIR}/vexaro-event@.timer")
