# The Windows programs under Wine: the end-to-end suites that the Linux programs pass, run
# on the .exe programs through the emulator, with the fixture tool of a Linux build.
include(host_mkproject.cmake)
string(REGEX MATCH "WINEPREFIX=[^;]*" wine_prefix_setting "${CMAKE_CROSSCOMPILING_EMULATOR}")
string(REPLACE "WINEPREFIX=" "" wine_prefix "${wine_prefix_setting}")
if(NOT wine_prefix)
  set(wine_prefix "${CMAKE_BINARY_DIR}/wine-prefix")
endif()
# One wine server for the whole run, started and stopped outside any test: a server that a
# test starts keeps CTest's pipes open, and the run never ends.
set(wine_env "WINEPREFIX=${wine_prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME wine.start COMMAND sh -c
  "mkdir -p '${wine_prefix}' && { wineserver -k; true; } >/dev/null 2>&1 && wineserver -p </dev/null >/dev/null 2>&1 && wine cmd /c exit </dev/null >/dev/null 2>&1")
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_env}" TIMEOUT 120)
add_test(NAME wine.stop COMMAND sh -c "wineserver -k; true")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_env}")
# The helpers the suites run beside a tool: terminate ends it with TerminateProcess in the
# middle of a copy, control raises Ctrl-C or Ctrl-Break on it mid-copy or at a prompt, hold
# keeps a file open, shared with no other program, while it runs.
foreach(helper terminate control hold)
  add_executable(${helper} windows/${helper}.cpp)
  target_link_options(${helper} PRIVATE -static -municode)
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  prj_warnings(${helper})
endforeach()
string(REPLACE ";" " " runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_e2e_tests(e2e.windows suites)
set_tests_properties(${suites} PROPERTIES FIXTURES_REQUIRED "wine;mkproject" TIMEOUT 600 ENVIRONMENT
  "PRJ_BUILD=${CMAKE_BINARY_DIR};PRJ_SOURCE=${CMAKE_SOURCE_DIR};PRJ_RUNNER=${runner};PRJ_EXE=.exe;PRJ_MKPROJECT=${PRJ_HOST_BUILD}/mkproject;${wine_env}")

# The unit tests that call nothing of POSIX themselves, against the Windows layer: built for
# Windows with GoogleTest from Debian's sources and run whole under Wine, in the one wine
# server (no discovery of the single tests, which would start one of its own).
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_executable(unit_tests
  unit/test_support.cpp unit/dos_names_test.cpp unit/dos_errors_test.cpp unit/dos_search_test.cpp
  unit/project_file_test.cpp unit/console_test.cpp unit/copy_place_test.cpp unit/delete_test.cpp unit/fault_matrix_test.cpp
  unit/canonical_form_test.cpp unit/bios_keys_test.cpp)
target_link_libraries(unit_tests PRIVATE core emulated_platform platform_testing gtest gtest_main)
target_link_options(unit_tests PRIVATE -static)
prj_warnings(unit_tests)
target_compile_options(unit_tests PRIVATE ${TEST_WARNINGS})
add_test(NAME unit.windows COMMAND unit_tests)
set_tests_properties(unit.windows PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT "TZ=UTC;${wine_env}")
