#!/usr/bin/env bash
# Builds the optimised Linux build and prints the plug-in's figures.
# Usage: scripts/bench.sh [presses]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release plugin-latency-bench hushkey
build/release/bench/plugin-latency-bench "$@"
