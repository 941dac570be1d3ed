#!/usr/bin/env bash
# Checks that the platform names nothing of the core: the core calls the platform (and
# gives it what it must call back, such as its critical-error handlers), never the other
# way, so the two libraries link without a cycle. The library's undefined symbols are
# checked against what the core defines, and the platform's sources (platform/, every
# system and the tests' part) against including the core's folders: what both need of DOS
# is in abi/.
# usage: check-platform-apart.sh PLATFORM_LIBRARY CORE_LIBRARY
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
included=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](shared|copy|delete)/' "$root/platform" || true)
if [ -n "$included" ]; then
  echo "the platform's sources include the core's:"
  echo "${included//$root\//}"
  exit 1
fi
wanted=$(nm -u "$1" | awk 'NF == 2 {print $2}' | sort -u)
defined=$(nm --defined-only "$2" | awk 'NF == 3 && $2 ~ /[TDBRVW]/ {print $3}' | sort -u)
bad=$(comm -12 <(echo "$wanted") <(echo "$defined") | c++filt)
if [ -n "$bad" ]; then
  echo "the platform library names the core:"
  echo "$bad"
  exit 1
fi
echo "platform: names nothing of the core and includes none of its headers"
