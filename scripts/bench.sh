#!/usr/bin/env bash
# Builds the optimised Linux build and prints the plug-in's figures, each
# beside its floor measured in the same run (bench/plugin-latency-bench.cpp).
# Usage: scripts/bench.sh [presses] [--neighbour]   (--neighbour: a CPU-bound
#   process runs beside the benchmark; HUSHKEY_JOBS: parallel compilers, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release plugin-latency-bench
build/release/bench/plugin-latency-bench "$@"
