#!/usr/bin/env bash
# Fails when a Linux executable names a shared library (a NEEDED entry) that a
# user's distribution may lack or carry in another version. Allowed: the C
# library and the parts of it that glibc ships as libraries of their own.
#   libc.so.6              the C library itself
#   libm.so.6              the C library's maths part, which the static C++
#                          runtime calls
#   ld-linux-x86-64.so.2   the dynamic loader, which every dynamic executable
#                          runs under anyway
#   libdl.so.2,            where dlopen (libpulse is loaded at run time) and
#   libpthread.so.0        the thread functions lived before glibc 2.34; a
#                          build on an older glibc names them, and newer glibcs
#                          keep both as empty compatibility libraries
# Usage: scripts/check-needed.sh <executable>
set -euo pipefail
exe=${1:?usage: check-needed.sh <executable>}
allowed=(libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libdl.so.2 libpthread.so.0)

needed=$(readelf --dynamic --wide "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || { echo "check-needed: $exe names no shared library; is it a dynamic executable?" >&2; exit 1; }
echo "check-needed: $exe needs: $(echo $needed)"
refused=()
for library in $needed; do
  ok=
  for allowed_library in "${allowed[@]}"; do
    [ "$library" = "$allowed_library" ] && ok=1
  done
  [ -n "$ok" ] || refused+=("$library")
done
if [ ${#refused[@]} -gt 0 ]; then
  echo "check-needed: $exe needs ${refused[*]}, outside the C library (allowed: ${allowed[*]})" >&2
  exit 1
fi
