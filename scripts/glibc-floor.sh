#!/usr/bin/env bash
# Prints the oldest glibc that a Linux executable runs on: the newest GLIBC_
# version among the symbols it takes from the C library (the dynamic loader
# refuses to start it on a glibc without that version), e.g. "2.36". Names the
# symbols that ask for it on standard error.
# Usage: scripts/glibc-floor.sh <executable>
set -euo pipefail
exe=${1:?usage: glibc-floor.sh <executable>}
# "0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.34) dlopen" -> "2.34 dlopen"
versions=$(objdump --dynamic-syms "$exe" | sed -n 's/.*(GLIBC_\([0-9][0-9.]*\)) *\([^ ]*\)$/\1 \2/p')
[ -n "$versions" ] || { echo "glibc-floor: $exe takes no versioned symbol from glibc" >&2; exit 1; }
floor=$(cut -d' ' -f1 <<<"$versions" | sort -V | tail -n 1)
echo "glibc-floor: $floor, for $(awk -v v="$floor" '$1 == v { print $2 }' <<<"$versions" | sort -u | paste -sd' ')" >&2
echo "$floor"
