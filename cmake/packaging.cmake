# SPDX-License-Identifier: MIT
# Installation and the packages: `cpack -G DEB` on Linux, `cpack -G ZIP` for
# Windows. What is installed: the program, its manual page, the README with
# the pages it links to (doc/*.md) and the sample door, and on Linux the
# systemd units.
include(GNUInstallDirs)
file(GLOB VEXARO_LINKED_DOCS ${PROJECT_SOURCE_DIR}/doc/*.md)
configure_file(${PROJECT_SOURCE_DIR}/doc/vexaro-event.1.in ${PROJECT_BINARY_DIR}/vexaro-event.1 @ONLY)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
else()
  install(TARGETS vexaro-event RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/vexaro-event.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${VEXARO_LINKED_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/door DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The systemd template service and timer (dist/systemd/install_units.cmake says where they go).
  set(VEXARO_SYSTEMD_UNIT_DIR "" CACHE PATH
      "Where the systemd units go (empty: /lib/systemd/system for the prefix /usr, else PREFIX/lib/systemd/system)")
  install(CODE "set(VEXARO_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VEXARO_SYSTEMD_UNIT_DIR \"${VEXARO_SYSTEMD_UNIT_DIR}\")
    set(VEXARO_UNIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/dist/systemd\")
    set(VEXARO_UNIT_BUILD_DIR \"${PROJECT_BINARY_DIR}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/dist/systemd/install_units.cmake)
endif()

set(VEXARO_MAINTAINER "vexaro-event maintainers <maintainers@vexaro-event.invalid>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME vexaro-event)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vexaro-event maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly event of the Vexaroglyf phrase-puzzle BBS door")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/doc/package-description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXARO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack asks dpkg for the architecture, which answers for the machine that
# builds: a cross build names its target's. (Its program is linked
# statically, so it depends on nothing; scripts/check-package --arch builds
# the package as Debian does instead.)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
endif()
if(WIN32)
  # cpack -G ZIP: vexaro-event-VERSION-win64.zip, everything in one folder.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_PACKAGE_FILE_NAME vexaro-event-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
include(CPack)
