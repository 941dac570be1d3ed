#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the host
# build (with the core also compiled for real-mode DOS), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh fuzz
jobs=$(nproc)
for preset in default sanitize fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
