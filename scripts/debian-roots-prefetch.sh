#!/usr/bin/env bash
# Starts making every Debian root that the build and the tests use
# (scripts/lib/debian-roots.sh), in the background, and returns at once. A
# root is mostly downloading and unpacking, so CI starts this first and its
# compile steps run meanwhile; a script that needs a root waits for the one
# being made (scripts/debian-root.sh holds a lock per root). What the makers
# print goes to build/debian-root/prefetch.log.
# Usage: scripts/debian-roots-prefetch.sh   (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/debian-roots.sh

# debootstrap comes from the machine's apt, before anything else uses apt.
scripts/install-deps.sh debootstrap
mkdir -p build/debian-root
log=build/debian-root/prefetch.log
: >"$log"
for name in "${debian_root_names[@]}"; do
  # Each root on its own: one slow download does not hold up the others.
  (debian_root "$name" >>"$log" 2>&1 || echo "prefetch: $name failed" >>"$log") </dev/null &
done
disown -a
echo "debian-roots-prefetch: making ${debian_root_names[*]} in the background (log: $log)"
