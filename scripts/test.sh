#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the Linux build
# (with the DOS programs, tested in DOSBox), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and the Windows programs'
# end-to-end suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh fuzz windows
jobs=$(nproc)
# The Windows suite takes its test data from the default build's fixture tool.
for preset in default sanitize fuzz windows; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
