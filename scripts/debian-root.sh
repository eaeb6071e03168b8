#!/usr/bin/env bash
# Makes a plain Debian root of the given suite (debootstrap's minbase: no
# compiler, no fmt, no C++ runtime beyond what apt itself needs), with the
# given packages installed through the root's own apt, once, and prints its
# folder. The root is cached under build/debian-root/, keyed on debootstrap's
# arguments and the packages, so a second call with the same arguments only
# prints the folder. A root is taken into the cache only once debootstrap and
# apt-get finished it.
# Usage: scripts/debian-root.sh [suite [package ...]]   (default: bookworm, no packages)
#   (debootstrap's and apt's output: build/debian-root/<suite>-minbase-<key>.log)
set -euo pipefail
cd "$(dirname "$0")/.."

# The machine's own Debian mirror, as apt is configured to reach it (deb822 or
# one-line sources); debootstrap's default when there is none.
machine_mirror() {
  local sources=(/etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  local file
  for file in "${sources[@]}"; do
    [ -f "$file" ] || continue
    case "$file" in
      *.sources) awk 'tolower($1) == "uris:" && $2 ~ /\/debian\/?$/ { print $2; exit }' "$file" ;;
      *) awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\/.*\/debian\/?$/) { print $i; exit } }' "$file" ;;
    esac
  done | head -n 1
}

suite=${1:-bookworm}
shift || true
packages=("$@")
args=(--variant=minbase --arch=amd64 "$suite")
mirror=$(machine_mirror)
[ -z "$mirror" ] || args+=("$mirror")

# A root without packages keeps the key it had before packages could be named.
key=$( (
  printf '%s\n' "${args[@]}"
  [ ${#packages[@]} -eq 0 ] || printf 'package %s\n' "${packages[@]}"
) | sha256sum | cut -c1-16)
# HUSHKEY_DEBIAN_ROOTS: another checkout's cache, shared (scripts/release-check.sh).
cache=${HUSHKEY_DEBIAN_ROOTS:-build/debian-root}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
root="$cache/$suite-minbase-$key"
if [ -x "$root/bin/sh" ]; then
  echo "$root"
  exit 0
fi

scripts/install-deps.sh debootstrap >&2
mkdir -p "$cache"
# One maker at a time for each root: a second call (CI's prefetch runs ahead
# of the steps that use the roots) waits for the first, then finds the root.
exec 9>"$root.lock"
flock 9
if [ -x "$root/bin/sh" ]; then
  echo "$root"
  exit 0
fi
partial="$root.partial"
log="$root.log"
rm -rf "$partial"
fail() {
  tail -n 20 "$log" >&2
  echo "debian-root.sh: $1 failed (log: $log)" >&2
  exit 1
}
echo "debian-root.sh: debootstrap ${args[*]} (log: $log)" >&2
debootstrap "${args[@]:0:3}" "$partial" "${args[@]:3}" >"$log" 2>&1 || fail debootstrap
if [ ${#packages[@]} -gt 0 ]; then
  # The root's apt reads the mirror that debootstrap wrote into its sources.
  echo "debian-root.sh: installing ${packages[*]} in the $suite root" >&2
  chroot "$partial" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${packages[@]}" >>"$log" 2>&1 || fail "apt-get install"
  chroot "$partial" apt-get clean >>"$log" 2>&1
fi
mv "$partial" "$root"
echo "$root"
