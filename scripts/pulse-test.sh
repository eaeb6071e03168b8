#!/usr/bin/env bash
# Runs the PulseAudio tests alone: the backend and the executable, each against
# a server that the test starts itself (own socket, folders under the build
# folder, no session bus; the executable's tests also on PipeWire's
# pipewire-pulse under a private bus), in one build flavour.
# Usage: scripts/pulse-test.sh [plain|address|thread]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
source scripts/lib/build-common.sh
scripts/install-deps.sh "${audio_server_packages[@]}"
scripts/build.sh "$flavour"
if [ "$flavour" = thread ]; then
  export TSAN_OPTIONS
  TSAN_OPTIONS=$(thread_sanitizer_options)
fi
ctest --test-dir "build/$flavour" --output-on-failure -j"$(hushkey_jobs)" --timeout 300 -R '^Pulse'
