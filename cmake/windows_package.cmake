# SPDX-License-Identifier: MIT
# What the Windows ZIP holds, all in its one folder: the program, the README
# with the pages it links to, the licence, the Windows manual as vexaro-event.txt and the sample door.
# The manual is written for Windows (drives and shares, the Task Scheduler,
# cmd and PowerShell); the POSIX manual page is not in the ZIP. It gets CR LF
# line ends, which every Notepad shows.
install(TARGETS vexaro-event RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(FILES ${VEXARO_LINKED_DOCS} DESTINATION doc)
install(DIRECTORY examples/door DESTINATION examples)

configure_file(${PROJECT_SOURCE_DIR}/doc/windows-manual.txt.in ${PROJECT_BINARY_DIR}/vexaro-event.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/vexaro-event.txt DESTINATION .)
