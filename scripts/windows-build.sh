#!/usr/bin/env bash
# Cross-builds the Windows executable hushkey.exe (and the Windows-side test
# programs) with mingw-w64, into build/windows.
# Usage: scripts/windows-build.sh [target ...]   (default: every target;
# HUSHKEY_JOBS sets the number of parallel compilers, see scripts/lib/build-common.sh)
#        scripts/windows-build.sh --configure-only   (the compile database alone)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
scripts/install-deps.sh g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev

out=build/windows
# The header-only dependencies come from the distribution's packages, through a
# folder holding only links to their own include trees: pointing the cross
# compiler at all of the build machine's headers would mix in its C library.
deps="$out/deps-include"
mkdir -p "$deps"
for tree in websocketpp asio asio.hpp nlohmann fmt; do
  [ -e "/usr/include/$tree" ] || { echo "missing /usr/include/$tree" >&2; exit 1; }
  ln -sfn "/usr/include/$tree" "$deps/$tree"
done

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-toolchain.cmake" \
  -DHUSHKEY_DEPS_INCLUDE="$PWD/$deps" -DHUSHKEY_GTEST_SOURCE=/usr/src/googletest \
  -DHUSHKEY_WARNINGS_AS_ERRORS="$(warnings_as_errors)" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine || true)" >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; echo "cmake could not configure $out" >&2; exit 1; }
[ "${1:-}" != --configure-only ] || exit 0
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$out" -j"$(hushkey_jobs)" "${targets[@]}"
