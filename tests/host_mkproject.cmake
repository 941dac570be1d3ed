# The fixture tool runs on the build machine, so a cross build takes it from a Linux build
# of this machine: configured (with CMake's default generator) and built by the test run
# itself when it is missing. Tests that need it require the fixture mkproject. Cross builds
# tested side by side take turns at that one build, under a lock in it.
set(PRJ_HOST_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "a Linux build whose fixture tool makes the test data")
add_test(NAME host.mkproject COMMAND sh -c
  "mkdir -p '${PRJ_HOST_BUILD}' && exec flock '${PRJ_HOST_BUILD}/.mkproject.lock' sh -c \"test -f '${PRJ_HOST_BUILD}/CMakeCache.txt' || cmake -S '${CMAKE_SOURCE_DIR}' -B '${PRJ_HOST_BUILD}' >/dev/null && cmake --build '${PRJ_HOST_BUILD}' --target mkproject >/dev/null\"")
set_tests_properties(host.mkproject PROPERTIES FIXTURES_SETUP mkproject TIMEOUT 300)
