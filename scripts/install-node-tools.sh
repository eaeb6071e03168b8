#!/usr/bin/env bash
# Installs the npm packages pinned in tools/package-lock.json (the platform's
# command-line tool and the browser driver) into tools/node_modules; does
# nothing when they are installed from the same lock file already.
# Usage: scripts/install-node-tools.sh
set -euo pipefail
cd "$(dirname "$0")/../tools"
# The machine's own Node.js is used; a machine without one gets Debian's.
command -v npm >/dev/null || ../scripts/install-deps.sh nodejs npm
stamp=node_modules/.installed-from-lock.json
if ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
