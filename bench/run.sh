#!/usr/bin/env bash
# Builds the tools and runs the benchmark; the table goes to standard output and to
# build/bench/results.md. To update the table kept with the sources: --out bench/results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh bench
cmake --preset default >/dev/null
cmake --build --preset default --target prjdup prjzap mkproject >/dev/null
exec python3 bench/bench.py "$@"
