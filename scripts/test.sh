#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the Linux build
# (with the DOS programs, tested in DOSBox), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, the Windows programs'
# end-to-end suite under Wine, and the Linux programs of arm64, armhf and s390x (big-endian)
# under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh fuzz windows cross
jobs=$(nproc)
# The Windows and emulated suites take their test data from the default build's fixture tool.
for preset in default sanitize fuzz windows arm64 armhf s390x; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
