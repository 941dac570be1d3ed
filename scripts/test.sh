#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the Linux build
# (with the DOS programs, tested in DOSBox), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, the Windows programs'
# end-to-end suite under Wine, and the Linux programs of arm64, armhf and s390x (big-endian)
# with their unit tests and end-to-end suites under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh fuzz windows cross
jobs=$(nproc)
# One preset: configure, build, test; its status is the first step's that fails.
preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}
# The Windows and emulated suites take their test data from the default build's fixture tool.
echo "== default"
preset default
# The emulated builds run in the background beside the rest, each into a log of its own
# shown at the end: their suites spend most of their time starting the emulator, and the
# fuzz targets leave most processors idle.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
emulated=(arm64 armhf s390x)
pids=()
for name in "${emulated[@]}"; do
  preset "$name" >"$logs/$name" 2>&1 </dev/null &
  pids+=($!)
done
failed=0
for name in sanitize fuzz windows; do
  echo "== $name"
  preset "$name" || failed=1
done
for i in "${!emulated[@]}"; do
  wait "${pids[$i]}" || failed=1
  echo "== ${emulated[$i]}"
  cat "$logs/${emulated[$i]}"
done
exit "$failed"
