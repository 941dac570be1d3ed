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
preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}
# The Windows and emulated suites take their test data from the default build's fixture tool.
for name in default sanitize fuzz windows; do
  echo "== $name"
  preset "$name"
done
# The emulated builds side by side, their logs shown in turn as they end: their suites spend
# most of their time starting the emulator, one process at a time.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
emulated=(arm64 armhf s390x)
pids=()
for name in "${emulated[@]}"; do
  (set -e; preset "$name") >"$logs/$name" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!emulated[@]}"; do
  wait "${pids[$i]}" || failed=1
  echo "== ${emulated[$i]}"
  cat "$logs/${emulated[$i]}"
done
exit "$failed"
