#!/usr/bin/env bash
# Makes a plain Debian 12 root (debootstrap's minbase: no compiler, no fmt, no
# C++ runtime beyond what apt itself needs) once, and prints its folder. The
# root is cached under build/debian-root/, keyed on debootstrap's arguments,
# so a second call with the same arguments only prints the folder. A root is
# taken into the cache only once debootstrap finished it.
# Usage: scripts/debian-root.sh   (debootstrap's output: build/debian-root/<key>.log)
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

suite=bookworm
args=(--variant=minbase --arch=amd64 "$suite")
mirror=$(machine_mirror)
[ -z "$mirror" ] || args+=("$mirror")

key=$(printf '%s\n' "${args[@]}" | sha256sum | cut -c1-16)
cache=build/debian-root
root="$cache/$suite-minbase-$key"
if [ -x "$root/bin/sh" ]; then
  echo "$PWD/$root"
  exit 0
fi

scripts/install-deps.sh debootstrap >&2
mkdir -p "$cache"
partial="$root.partial"
log="$root.log"
rm -rf "$partial"
echo "debian-root.sh: debootstrap ${args[*]} (log: $log)" >&2
if ! debootstrap "${args[@]:0:3}" "$partial" "${args[@]:3}" >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "debian-root.sh: debootstrap failed (log: $log)" >&2
  exit 1
fi
mv "$partial" "$root"
echo "$PWD/$root"
