#!/usr/bin/env bash
# Builds the optimised Linux build and prints the figures of the executable on
# a PulseAudio daemon of its own: an outside change's delay to the key's
# "setState" beside a plain libpulse subscriber on the same stack measured in
# the same run (bench/pulse-latency-bench.cpp), press -> source muted beside a
# bare libpulse client in its own process, timed by a separate subscriber, and
# the plug-in's CPU time while idle with 32 keys.
# Usage: scripts/bench-pulse.sh [changes] [idle seconds] [--neighbour]   (default 200 60;
#   --neighbour: a CPU-bound process runs beside the benchmark)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh pulseaudio pulseaudio-utils
scripts/build.sh release pulse-latency-bench hushkey
build/release/bench/pulse-latency-bench "$@"
