# The Linux programs of another processor (arm64, armhf, s390x) under qemu-user: the
# end-to-end suites that the native programs pass, run through the emulator, with the
# fixture tool of a native build. The unit tests run natively, in the default build, and
# under the emulator only where PRJ_EMULATED_UNIT_TESTS asks for them (tests/CMakeLists.txt).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "no emulator for ${CMAKE_SYSTEM_PROCESSOR}: install qemu-user-static (scripts/setup-deps.sh cross)")
endif()
include(host_mkproject.cmake)
string(REPLACE ";" " " runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
foreach(suite test_prjdup test_prjzap test_hostile test_examples)
  add_test(NAME e2e.${PRJ_DEBIAN_ARCH}.${suite}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v ${suite}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e.${PRJ_DEBIAN_ARCH}.${suite} PROPERTIES FIXTURES_REQUIRED mkproject TIMEOUT 600 ENVIRONMENT
    "PRJ_BUILD=${CMAKE_BINARY_DIR};PRJ_SOURCE=${CMAKE_SOURCE_DIR};PRJ_RUNNER=${runner};PRJ_MKPROJECT=${PRJ_HOST_BUILD}/mkproject")
endforeach()
