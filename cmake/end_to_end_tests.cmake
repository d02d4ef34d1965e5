# SPDX-License-Identifier: MIT
# The end-to-end tests are a native Linux program (they fork, switch users
# and drive tmux) that runs the event in scratch directories. What they run
# is set when they are built and may be changed when they run:
#   VEXARO_EVENT_PROGRAM  the event program
#   VEXARO_EVENT_RUNNER   a command put in front of it (an emulator: wine, qemu-aarch64)
#   VEXARO_EVENT_HOST     posix or windows, for the rows whose expectations depend on the host
include(GoogleTest)

# The test program, built here with the native compiler, for `program`.
function(vexaro_add_end_to_end_tests program runner host)
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
    enable_testing()
  endif()
  add_executable(vexaro_e2e_tests
    tests/e2e/run_program.cc
    tests/e2e/event_e2e_test.cc
    tests/e2e/memory_limit_e2e_test.cc
    tests/e2e/hostile_host_e2e_test.cc
    tests/e2e/tmux_screen.cc
    tests/e2e/terminal_e2e_test.cc
    tests/e2e/cursor_query_e2e_test.cc
    tests/e2e/full_disk_e2e_test.cc
  )
  target_include_directories(vexaro_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexaro_e2e_tests PRIVATE vexaro_version vexaro_warnings GTest::gtest_main)
  target_compile_definitions(vexaro_e2e_tests PRIVATE
    VEXARO_EVENT_PATH="${program}"
    VEXARO_EVENT_RUNNER="${runner}"
    VEXARO_EVENT_HOST="${host}"
    VEXARO_SAMPLE_DOOR="${PROJECT_SOURCE_DIR}/examples/door")
  gtest_discover_tests(vexaro_e2e_tests DISCOVERY_TIMEOUT 60)
endfunction()

# In a cross build: a native build of the end-to-end tests of its own (the
# host's compiler and GoogleTest), aimed at this build's program and
# emulator, and listed for this build's ctest without the emulator.
function(vexaro_add_native_end_to_end_tests program runner host)
  include(ExternalProject)
  string(JOIN " " runnerWords ${runner})
  set(binaryDir ${CMAKE_BINARY_DIR}/native-e2e)
  ExternalProject_Add(native_e2e_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binaryDir}
    CMAKE_ARGS -DVEXARO_E2E_ONLY=ON
               -DVEXARO_E2E_PROGRAM=${program}
               -DVEXARO_E2E_RUNNER=${runnerWords}
               -DVEXARO_E2E_HOST=${host}
               -DVEXARO_WERROR=${VEXARO_WERROR}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${binaryDir}/vexaro_e2e_tests
    INSTALL_COMMAND ""
  )
  add_dependencies(native_e2e_tests vexaro-event)
  add_executable(vexaro_native_e2e_tests IMPORTED)
  set_target_properties(vexaro_native_e2e_tests PROPERTIES
    IMPORTED_LOCATION ${binaryDir}/vexaro_e2e_tests
    CROSSCOMPILING_EMULATOR "")
  gtest_discover_tests(vexaro_native_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
