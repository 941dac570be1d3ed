#!/usr/bin/env bash
# Builds the tools and runs the benchmark beside the build before (by default the revision
# named in bench.py, built once and kept under build/bench/before/); the table goes to
# standard output and to build/bench/results.md. To update the table kept with the sources:
# --out bench/results.md. bench/bench.py --help lists the options.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh bench
cmake --preset default >/dev/null
cmake --build --preset default -j 8 --target prjdup prjzap mkproject >/dev/null
exec python3 bench/bench.py "$@"
