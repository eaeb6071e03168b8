#!/usr/bin/env bash
# Configures and builds one flavour of the Linux build.
# Usage: scripts/build.sh [plain|address|thread]   (build folder: build/<flavour>)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
scripts/install-deps.sh
sanitize=""
[ "$flavour" = plain ] || sanitize=$flavour
cmake -S . -B "build/$flavour" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHKEY_SANITIZE="$sanitize" >/dev/null
cmake --build "build/$flavour" -j"$(nproc)"
