#!/usr/bin/env bash
# Installs whatever the build needs that this Debian 12 machine lacks. Prints
# one line per step; apt's own output goes to build/install-deps.log, which is
# printed when a step fails.
# Usage: scripts/install-deps.sh [extra package ...]
set -euo pipefail

packages=(g++ cmake ninja-build make pkg-config librsvg2-bin
  libwebsocketpp-dev libasio-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libpulse-dev "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
log="$root/build/install-deps.log"
shown=build/install-deps.log
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

# step <what> <command ...>: one line, the command's output into the log.
step() {
  local what=$1
  shift
  echo "install-deps: $what"
  echo "==== $what" >>"$log"
  if ! $SUDO "$@" >>"$log" 2>&1; then
    echo "---- $shown ----" >&2
    tail -n 40 "$log" >&2
    echo "install-deps: failed: $what (full log: $shown)" >&2
    exit 1
  fi
}

step "updating the package lists" apt-get update -q
step "installing ${missing[*]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
