#!/usr/bin/env bash
# The main job: builds the plug-in and the fake host, then runs the plug-in
# under the fake host with a simulated audio system and prints the
# conversation as it happens.
# Usage: scripts/demo.sh [--language de] [--full]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh plain hushkey fakehost
# The scenario: the built-in devices, and a timeline that unplugs the default
# microphone and plugs it back while the keys look on.
export HUSHKEY_AUDIO_SCENARIO="$PWD/tools/fakehost/demo-scenario.json"
exec build/plain/tools/fakehost/fakehost demo --plugin build/plain/Sources/hushkey \
  --record build/plain/demo-conversation.txt "$@"
