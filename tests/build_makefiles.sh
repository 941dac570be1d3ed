#!/bin/sh
# What a CMake user types first, with the Makefile generator (whose custom commands make no
# folders of their own) and the machine's compiler: the default build of the programs and
# the real-mode ones without the tests, then a Release build of every target. Neither treats
# warnings as errors (that is the presets' PRJ_WERROR), and neither may give one. Then the
# default build installed with --strip: the man pages, and programs without symbols.
# usage: build_makefiles.sh SOURCE_DIR WORK_DIR
set -eu
source=$1 work=$2
rm -rf "$work"
status=0
build() {  # NAME CMAKE_ARGUMENTS...
  dir=$work/$1
  shift
  cmake -S "$source" -B "$dir" -G 'Unix Makefiles' "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j 4 >>"$dir.log" 2>&1 || { echo "$dir: the build failed"; cat "$dir.log"; return 1; }
  test -s "$dir/dos/PRJDUP.COM" && test -x "$dir/prjdup" || { echo "$dir: programs missing"; return 1; }
  if grep -n 'warning:' "$dir.log"; then echo "$dir: warnings (above)"; return 1; fi
  if grep -rl -e '-Werror' --include='*.make' "$dir"; then echo "$dir: warnings are errors by default"; return 1; fi
}
mkdir -p "$work"
build default -DPRJ_TESTS=OFF || status=1
build release -DCMAKE_BUILD_TYPE=Release || status=1
test -x "$work/release/tests/unit_tests" || { echo "no unit tests in the Release build"; status=1; }
# What the README offers a packager: an install with the programs stripped.
cmake --install "$work/default" --prefix "$work/installed" --strip >/dev/null || status=1
for tool in prjdup prjzap; do
  test -f "$work/installed/share/man/man1/$tool.1" || { echo "no man page for $tool installed"; status=1; }
  if readelf -S "$work/installed/bin/$tool" | grep -E '\.(symtab|debug_info)'; then
    echo "$tool installed with --strip keeps its symbols"; status=1
  fi
done
exit $status
