#!/usr/bin/env bash
# Builds the release Linux executable in a Debian 11 root (made once and
# cached by scripts/debian-root.sh, with Debian 11's compiler, cmake and the
# dependencies' headers), so that it starts on every glibc from Debian 11's
# on. Only the executable: no tests, no benchmarks. The repository is mounted
# at /src inside the root, in a mount namespace of this script's own, so
# nothing stays mounted when it ends; the build folder is build/debian11.
# Needs root (chroot, mount).
# Usage: scripts/debian11-build.sh   (the executable: build/debian11/Sources/hushkey)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
source scripts/lib/debian-roots.sh

root=$(debian_root bullseye-build)
mkdir -p "$root/src" build/debian11
jobs=$(hushkey_jobs)

# Inside the root: configure once, then build the one target.
inside='set -e
cd /src
[ -f build/debian11/CMakeCache.txt ] ||
  cmake -S . -B build/debian11 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHUSHKEY_BUILD_TESTS=OFF -DHUSHKEY_BUILD_BENCHMARKS=OFF >build/debian11/configure.log 2>&1 ||
  { cat build/debian11/configure.log >&2; exit 1; }
cmake --build build/debian11 -j"$1" --target hushkey'
unshare --mount --propagation private sh -c '
  mount --bind "$1" "$2/src" && exec chroot "$2" env -i PATH=/usr/bin:/bin HOME=/ sh -c "$3" sh "$4"' \
  sh "$PWD" "$root" "$inside" "$jobs"
