#!/usr/bin/env bash
# Browser tests of the settings page (bundle/ui): Debian's chromium driven by
# playwright-core, against the fake host's interactive mode and, in the join
# test, the real plug-in executable on a simulated audio system; then the
# page in WebKitGTK (OpenDeck's engine, through GObject introspection under
# Xvfb) at OpenDeck's smallest panel, English and German. Leaves a
# screenshot of the page at build/bundle/pi-screenshot.png and WebKitGTK's
# at build/bundle/webkit-<kind>-<language>.png.
# Usage: scripts/ui-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# Fonts for the screenshot: chromium only recommends them.
scripts/install-deps.sh chromium fonts-liberation xvfb python3-gi python3-gi-cairo \
  gir1.2-webkit2-4.1
scripts/install-node-tools.sh

# The fake host and the plug-in, from README's build folder.
scripts/build.sh plain hushkey fakehost

# Node.js 18 (Debian 12's) and later: the WebSocket client is the pinned `ws`
# package, so no flag is needed.
node --test tests/bundle/ui/*.test.mjs

# Debian's own python3, which has the introspection bindings.
xvfb-run -a /usr/bin/python3 tests/bundle/ui/webkit-panel-check.py build/bundle
