#!/usr/bin/env bash
# Installs what is missing (the PulseAudio and PipeWire daemons included, for
# the tests against a real audio server), builds, and runs every test of one
# build flavour (the address build is clang's; see scripts/lib/build-common.sh).
# Usage: scripts/test.sh [plain|address|thread]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
source scripts/lib/build-common.sh
# shellcheck disable=SC2046 # one word per package
scripts/install-deps.sh "${audio_server_packages[@]}" $(flavour_packages "$flavour")
if [ "$flavour" = plain ]; then
  # README's build: everything, the tools and benchmarks included.
  scripts/build.sh plain
else
  # A sanitizer build makes only what ctest runs.
  scripts/build.sh "$flavour" hushkey-tests
fi
if [ "$flavour" = thread ]; then
  export TSAN_OPTIONS
  TSAN_OPTIONS=$(thread_sanitizer_options)
fi
status=0
ctest --test-dir "build/$flavour" --output-on-failure -j"$(hushkey_jobs)" --timeout 300 || status=$?
# What was not run, also after a failure.
print_left_out "$flavour"
echo "not run by this script: the Windows build's tests under Wine (scripts/windows-test.sh)" \
  "and the settings page's browser tests (scripts/ui-test.sh)"
exit "$status"
