#!/usr/bin/env bash
# Starts the bundle's Linux executable in a plain Debian 12 root (made once
# and cached by scripts/debian-root.sh) under the fake host outside it, and
# checks that it registers and works without any of the build's libraries.
# Needs root (chroot, debootstrap). Builds the bundle first when it is missing.
# Usage: scripts/debian-root-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh

bundle_folder=build/bundle/com.velquist.hushkey.sdPlugin
[ -x "$bundle_folder/bin/hushkey" ] || bash scripts/bundle.sh

root=$(scripts/debian-root.sh)
build_linux plain debian-root-e2e-test
HUSHKEY_DEBIAN_ROOT=$root HUSHKEY_BUNDLE_FOLDER=$PWD/$bundle_folder \
  build/plain/tests/bundle/debian-root-e2e-test
