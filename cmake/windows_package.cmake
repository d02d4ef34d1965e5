# SPDX-License-Identifier: MIT
# What the Windows ZIP holds, all in its one folder: the program, the README,
# the licence, the manual page as plain text (rendered with the build
# machine's groff) and the sample door.
install(TARGETS vexaro-event RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(DIRECTORY examples/door DESTINATION examples)

find_program(VEXARO_GROFF groff)
if(VEXARO_GROFF)
  # -P-cbuo: neither overstriking nor escape sequences, just text.
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.txt
    COMMAND ${VEXARO_GROFF} -man -Tascii -P-cbuo ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.1
            > ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.txt
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.1
    COMMENT "Rendering the manual page as text"
    VERBATIM)
  add_custom_target(vexaro_manual_text ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.txt)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.txt DESTINATION .)
else()
  message(WARNING "groff was not found: the Windows package holds the manual page as it is (apt-get install groff-base)")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexaro-event.1 DESTINATION .)
endif()
