#!/usr/bin/env bash
# Builds the tools and runs them on the bundled example project, in build/example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target prjdup prjzap >/dev/null
work=build/example
rm -rf "$work"
mkdir -p "$work/backup"
cp -r examples/proj "$work/proj"
cd "$work"
echo "$ prjdup 'proj\\sales' backup"
../prjdup 'proj\sales' backup
echo "(exit code $?)"
echo '$ ls -l --time-style=long-iso proj proj/lib backup'
ls -l --time-style=long-iso proj proj/lib backup
echo "$ echo y | prjzap 'backup\\sales'"
echo y | ../prjzap 'backup\sales'
echo "(exit code $?)"
echo '$ ls backup'
ls backup
