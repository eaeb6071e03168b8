#!/usr/bin/env bash
# The main job: builds the plain flavour, then runs the plug-in under the fake
# host with the built-in simulated audio system and prints the conversation.
# Usage: scripts/demo.sh [--language de]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh plain
exec build/plain/tools/fakehost/fakehost demo --plugin build/plain/Sources/hushkey "$@"
