#!/usr/bin/env bash
# Compiles the core with the DOS build's flags and checks that it needs nothing from
# the machine but the platform interface and what the start-up code provides.
# usage: check-freestanding.sh SOURCE_DIR OUT_DIR FILE...
set -euo pipefail
src=$1 out=$2
shift 2
rm -rf "$out" && mkdir -p "$out"
flags=(-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
       -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
       -fno-stack-protector -ffunction-sections -fdata-sections -Wa,--fatal-warnings
       -Wall -Wextra -Werror -isystem "$src/platform/dos/include" -I "$src")
objects=()
for f in "$@"; do
  o="$out/$(echo "$f" | tr / _).o"
  g++ "${flags[@]}" -c "$src/$f" -o "$o"
  objects+=("$o")
done
ld -m elf_i386 -r "${objects[@]}" -o "$out/core.o"
allowed='^(plat::|__cxa_atexit$|__dso_handle$|memcpy$|memset$|memmove$|memcmp$|operator new|operator delete)'
bad=$(nm -u "$out/core.o" | awk '{print $2}' | c++filt | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "the core needs symbols that a freestanding DOS program does not have:"
  echo "$bad"
  exit 1
fi
echo "core: ${#objects[@]} files compiled for real mode, no run-time library needed"
