#!/usr/bin/env bash
# Starts the bundle's Linux executable in plain Debian 11, 12 and 13 roots
# (made once and cached by scripts/debian-root.sh) under the fake host outside
# them, and checks that it registers and works without any of the build's
# libraries. The Debian 13 root carries that release's PipeWire, WirePlumber
# and pipewire-pulse: the PulseAudio end-to-end cases run on them as well
# (scripts/lib/root-pipewire.sh). Needs root (chroot, debootstrap, mount).
# Builds the bundle first when it is missing.
# Usage: scripts/debian-root-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
source scripts/lib/debian-roots.sh

bundle_folder=build/bundle/com.velquist.hushkey.sdPlugin
[ -x "$bundle_folder/bin/hushkey" ] || bash scripts/bundle.sh

build_linux plain debian-root-e2e-test pulse-e2e-test
for suite in bullseye bookworm trixie; do
  root=$(debian_root "$suite")
  echo "debian-root-test: the bundle's executable in the $suite root"
  HUSHKEY_DEBIAN_ROOT=$root HUSHKEY_BUNDLE_FOLDER=$PWD/$bundle_folder \
    build/plain/tests/bundle/debian-root-e2e-test
done
echo "debian-root-test: the PulseAudio end-to-end cases on the trixie root's PipeWire"
run_with_root_pipewire "$root" build/plain/tests/platform-standin/pulse/pulse-e2e-test \
  --gtest_filter="$root_pipewire_cases"
