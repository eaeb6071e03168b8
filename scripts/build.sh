#!/usr/bin/env bash
# Configures and builds one flavour of the Linux build, all of it or the given
# targets.
# Usage: scripts/build.sh [plain|address|thread|release] [target ...]
#   (build folder: build/<flavour>; HUSHKEY_JOBS: parallel compilers, see scripts/lib/build-common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
flavour=${1:-plain}
shift || true
# shellcheck disable=SC2046 # one word per package
scripts/install-deps.sh $(flavour_packages "$flavour")
build_linux "$flavour" "$@"
