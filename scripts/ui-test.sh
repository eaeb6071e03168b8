#!/usr/bin/env bash
# Browser tests of the settings page (bundle/ui): Debian's chromium driven by
# playwright-core, against the fake host's interactive mode and, in the join
# test, the real plug-in executable on a simulated audio system. Leaves a
# screenshot of the page at build/bundle/pi-screenshot.png.
# Usage: scripts/ui-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# Fonts for the screenshot: chromium only recommends them.
scripts/install-deps.sh chromium fonts-liberation
scripts/install-node-tools.sh

# The fake host and the plug-in, from the same build folder and flags as scripts/build.sh.
[ -f build/plain/build.ninja ] ||
  cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHKEY_SANITIZE= >/dev/null
cmake --build build/plain -j"${HUSHKEY_JOBS:-4}" --target hushkey fakehost

# Node 20 has its WebSocket client behind a flag; the test processes inherit it.
NODE_OPTIONS="${NODE_OPTIONS:+$NODE_OPTIONS }--experimental-websocket --disable-warning=ExperimentalWarning" \
  node --test tests/bundle/ui/*.test.mjs
