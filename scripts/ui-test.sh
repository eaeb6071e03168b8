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

# The fake host and the plug-in, from README's build folder.
scripts/build.sh plain hushkey fakehost

# Node.js 18 (Debian 12's) and later: the WebSocket client is the pinned `ws`
# package, so no flag is needed.
node --test tests/bundle/ui/*.test.mjs
