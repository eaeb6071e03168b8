#!/usr/bin/env bash
# Builds the optimised Linux build and prints the figures of the executable
# under attack: replies with the PulseAudio daemon stopped, peak memory with a
# host that stops reading, memory per appear/disappear cycle of a new key,
# memory per press with a 2 MB custom sound and with the bundled sounds.
# Usage: scripts/robustness-figures.sh [keys] [presses] [cycles]   (default 1000 5000 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh pulseaudio pulseaudio-utils
scripts/build.sh release robustness-figures hushkey
build/release/bench/robustness-figures "$@"
