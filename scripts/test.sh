#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test of one build flavour.
# Usage: scripts/test.sh [plain|address|thread]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
scripts/build.sh "$flavour"
if [ "$flavour" = thread ]; then
  export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$PWD/tests/tsan.supp"
fi
ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 300
