# SPDX-License-Identifier: MIT
# In a cross build: the end-to-end tests (tests/e2e, a project of its own as
# well) built natively, with the host's compiler and GoogleTest, aimed at this
# build's program and emulator, and listed for this build's ctest without the
# emulator.
include(ExternalProject)
if(WIN32)
  set(host windows)
elseif(VEXARO_PORTABLE_POSIX)
  set(host portable-posix)
else()
  set(host posix)
endif()
string(JOIN " " runnerWords ${CMAKE_CROSSCOMPILING_EMULATOR})
set(binaryDir ${CMAKE_BINARY_DIR}/native-e2e)
ExternalProject_Add(native_e2e_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/e2e
  BINARY_DIR ${binaryDir}
  CMAKE_ARGS -DVEXARO_E2E_PROGRAM=$<TARGET_FILE:vexaro-event>
             -DVEXARO_E2E_RUNNER=${runnerWords}
             -DVEXARO_E2E_HOST=${host}
             -DVEXARO_VERSION=${PROJECT_VERSION}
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
