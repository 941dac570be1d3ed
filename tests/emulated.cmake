# The Linux programs of another processor (arm64, armhf, s390x) under qemu-user: the
# end-to-end suites that the native programs pass, run through the emulator, with the
# fixture tool of a native build. The unit tests run natively, in the default build, and
# under the emulator only where PRJ_EMULATED_UNIT_TESTS asks for them (tests/CMakeLists.txt).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "no emulator for ${CMAKE_SYSTEM_PROCESSOR}: install qemu-user-static (scripts/setup-deps.sh cross)")
endif()
include(host_mkproject.cmake)
string(REPLACE ";" " " runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_e2e_tests(e2e.${PRJ_DEBIAN_ARCH} suites)
set_tests_properties(${suites} PROPERTIES FIXTURES_REQUIRED mkproject TIMEOUT 600 ENVIRONMENT
  "PRJ_BUILD=${CMAKE_BINARY_DIR};PRJ_SOURCE=${CMAKE_SOURCE_DIR};PRJ_RUNNER=${runner};PRJ_MKPROJECT=${PRJ_HOST_BUILD}/mkproject")
