#!/usr/bin/env bash
# Prints the oldest glibc that a Linux executable runs on: the newest GLIBC_
# version among the symbols it takes from the C library (the dynamic loader
# refuses to start it on a glibc without that version), e.g. "2.31". Names the
# symbols that ask for it on standard error. With a highest allowed floor,
# fails (after printing it) when the executable needs a newer glibc than that.
# Usage: scripts/glibc-floor.sh <executable> [highest allowed floor, e.g. 2.31]
set -euo pipefail
exe=${1:?usage: glibc-floor.sh <executable> [highest allowed floor]}
ceiling=${2:-}
# "0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.34) dlopen" -> "2.34 dlopen"
versions=$(objdump --dynamic-syms "$exe" | sed -n 's/.*(GLIBC_\([0-9][0-9.]*\)) *\([^ ]*\)$/\1 \2/p')
[ -n "$versions" ] || { echo "glibc-floor: $exe takes no versioned symbol from glibc" >&2; exit 1; }
floor=$(cut -d' ' -f1 <<<"$versions" | sort -V | tail -n 1)
echo "glibc-floor: $floor, for $(awk -v v="$floor" '$1 "" == v "" { print $2 }' <<<"$versions" | sort -u | paste -sd' ')" >&2
echo "$floor"
if [ -n "$ceiling" ] && [ "$(printf '%s\n' "$floor" "$ceiling" | sort -V | tail -n 1)" != "$ceiling" ]; then
  echo "glibc-floor: $exe needs glibc $floor, newer than the $ceiling it must start on" >&2
  exit 1
fi
