#!/usr/bin/env bash
# Checks that the core, as the build compiled it for real-mode DOS, needs nothing from the
# machine but the platform interface and what the DOS start-up code provides.
# usage: check-freestanding.sh OUT_DIR OBJECT...
set -euo pipefail
out=$1
shift
mkdir -p "$out"
ld -m elf_i386 -r "$@" -o "$out/core.o"
allowed='^(plat::|__cxa_atexit$|__dso_handle$|memcpy$|memset$|memmove$|memcmp$|operator new|operator delete)'
bad=$(nm -u "$out/core.o" | awk '{print $2}' | c++filt | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "the core needs symbols that a freestanding DOS program does not have:"
  echo "$bad"
  exit 1
fi
echo "core: $# objects compiled for real mode, no run-time library needed"
