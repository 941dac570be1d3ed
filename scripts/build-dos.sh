#!/usr/bin/env bash
# Builds PRJDUP.COM and PRJZAP.COM from the core and platform/dos with the machine's
# own g++ (-m16), and the test helpers of the DOSBox suite.
# usage: build-dos.sh SOURCE_DIR OUT_DIR
set -euo pipefail
src=$1 out=$2
mkdir -p "$out/obj"
flags=(-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
       -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
       -fno-stack-protector -ffunction-sections -fdata-sections -Wa,--fatal-warnings
       -Wall -Wextra -Werror -isystem "$src/platform/dos/include" -I "$src")
compile() {  # compile SRC OBJ [extra flags]
  local s=$1 o=$2
  shift 2
  if [ ! -f "$o" ] || [ "$s" -nt "$o" ] || [ "$0" -nt "$o" ] || [ -n "$(find "$src/shared" "$src/copy" "$src/delete" "$src/platform" -name '*.h' -newer "$o" | head -1)" ]; then
    g++ "${flags[@]}" "$@" -c "$s" -o "$o"
  fi
}
core=(shared/bytes.cpp shared/console.cpp shared/dos_errors.cpp shared/dos_search.cpp
      shared/project_file.cpp shared/command_tail.cpp shared/run_support.cpp
      copy/copy_command_line.cpp copy/file_copy.cpp copy/copy_record.cpp copy/copy_run.cpp
      delete/delete_command_line.cpp delete/file_delete.cpp delete/delete_run.cpp
      platform/dos/dos_platform.cpp platform/dos/canonical_form.cpp)
objs=()
for f in "${core[@]}"; do
  o="$out/obj/$(echo "$f" | tr / _).o"
  compile "$src/$f" "$o"
  objs+=("$o")
done
compile "$src/platform/dos/runtime.cpp" "$out/obj/runtime.o" -fno-builtin -fno-tree-loop-distribute-patterns
compile "$src/platform/dos/start.s" "$out/obj/start.o"
link() {  # link NAME OBJECTS...
  local name=$1
  shift
  ld -m elf_i386 -nostdlib --gc-sections -z noexecstack --no-warn-rwx-segments \
     -T "$src/platform/dos/com.ld" -Map "$out/obj/$name.map" -o "$out/obj/$name.elf" "$@"
  objcopy -O binary -j .text -j .rodata -j .init_array -j .data "$out/obj/$name.elf" "$out/$name.COM"
}
for tool in prjdup:copy/prjdup.cpp:PRJDUP prjzap:delete/prjzap.cpp:PRJZAP; do
  IFS=: read -r name entry upper <<<"$tool"
  compile "$src/$entry" "$out/obj/$name.o"
  link "$upper" "$out/obj/start.o" "$out/obj/$name.o" "${objs[@]}" "$out/obj/runtime.o"
done
for tool in PRJDUP PRJZAP; do
  heap=$(nm "$out/obj/$tool.elf" | awk '$3 == "__heap_start" {print $1}')
  printf '%s.COM: %d bytes, heap from %04Xh: %d bytes for strings and names\n' "$tool" \
    "$(stat -c %s "$out/$tool.COM")" "0x$heap" $(( 0xFFFC - 0x2000 - 0x$heap ))
done

# The DOSBox suite's harness, from the same start-up code and platform layer.
if [ "${3:-}" = "--harness" ]; then
  compile "$src/tests/dosbox/harness.cpp" "$out/obj/harness.o"
  compile "$src/tests/dosbox/harness_hooks.s" "$out/obj/harness_hooks.o"
  link HARNESS "$out/obj/start.o" "$out/obj/harness.o" "$out/obj/harness_hooks.o" \
    "$out/obj/platform_dos_dos_platform.cpp.o" "$out/obj/platform_dos_canonical_form.cpp.o" \
    "$out/obj/runtime.o"
fi
if [ "${3:-}" = "--harness" ]; then
  compile "$src/tests/dosbox/screen.cpp" "$out/obj/screen.o"
  link SCREEN "$out/obj/start.o" "$out/obj/screen.o" \
    "$out/obj/platform_dos_dos_platform.cpp.o" "$out/obj/platform_dos_canonical_form.cpp.o" \
    "$out/obj/runtime.o"
fi
