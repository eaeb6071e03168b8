#!/usr/bin/env bash
# The main job: builds the plug-in and the fake host, then runs the plug-in
# under the fake host with the built-in simulated audio system and prints the
# conversation as it happens.
# Usage: scripts/demo.sh [--language de] [--full]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh plain hushkey fakehost
exec build/plain/tools/fakehost/fakehost demo --plugin build/plain/Sources/hushkey \
  --record build/plain/demo-conversation.txt "$@"
