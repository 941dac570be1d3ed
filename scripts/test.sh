#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests of the host
# build, the core compiled for real-mode DOS, and the same suite under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
