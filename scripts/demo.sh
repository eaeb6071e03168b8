#!/usr/bin/env bash
# The main job: builds the plug-in and the fake host, lays the plug-in out as
# the installed bundle does (bin/ beside the language files), then runs it
# under the fake host with a simulated audio system and prints the
# conversation as it happens.
# Usage: scripts/demo.sh [--language de] [--full]
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per step; the build's own output goes to a log, shown on failure.
mkdir -p build
log=build/demo-build.log
: >"$log"
step() {
  local what=$1
  shift
  echo "demo: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "---- $log ----" >&2
    tail -n 60 "$log" >&2
    echo "demo: failed: $what (full log: $log)" >&2
    exit 1
  fi
}
step "building the plug-in and the fake host (build/plain; log: $log)" \
  scripts/build.sh plain hushkey fakehost

# The plug-in finds its language files in the folder that holds bin/, so
# --language de shows the dial's strip in German.
plugin=build/plain/demo/com.velquist.hushkey.sdPlugin
lay_out() {
  mkdir -p "$plugin/bin"
  cp build/plain/Sources/hushkey "$plugin/bin/hushkey"
  cp bundle/en.json bundle/de.json "$plugin/"
}
step "laying out $plugin" lay_out

# The scenario: the built-in devices, and a timeline that unplugs the default
# microphone and plugs it back while the keys look on.
exec build/plain/tools/fakehost/fakehost demo --plugin "$plugin/bin/hushkey" \
  --audio tools/fakehost/demo-scenario.json --record build/plain/demo-conversation.txt "$@"
