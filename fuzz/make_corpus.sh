#!/usr/bin/env bash
# Seed corpus for the fuzz targets, written with the project's fixture tool.
set -euo pipefail
mk=$1 out=$2
rm -rf "$out" && mkdir -p "$out/project" "$out/tail"
"$mk" "$out/project/worked" FORM1.FRM MODULE.BAS
"$mk" "$out/project/dirs" 'LIB\TOOLS.FRM' 'SUB/X.FRM' '../UP.FRM' 'D:MAIN.FRM'
"$mk" --lead 29980 "$out/project/limit" A.FRM
"$mk" --raw "$out/project/signature" BEBA0200
"$mk" --raw "$out/project/marker-last" BEBA0200 12
"$mk" --raw "$out/project/cut-name" BEBA0200 1209FF "'ABC"
"$mk" --raw "$out/project/marker-in-name" BEBA0200 1205FF "'A" 12 "'BCDEF"
"$mk" --raw "$out/project/wrong-signature" BEBA0201 1201FF "'A"
printf 'sales backup' > "$out/tail/two"
printf 'proj\\*.* c:' > "$out/tail/wild"
printf '  sales    backup  ' > "$out/tail/spaces"
printf 'sales\tbackup' > "$out/tail/tab"
printf 'a b c' > "$out/tail/three"
printf 'sales.* ..\\backup\\' > "$out/tail/star"
