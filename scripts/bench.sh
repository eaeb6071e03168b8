#!/usr/bin/env bash
# Builds the optimised Linux build and prints the plug-in's figures.
# Usage: scripts/bench.sh [presses]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target plugin-latency-bench hushkey
build/release/bench/plugin-latency-bench "$@"
