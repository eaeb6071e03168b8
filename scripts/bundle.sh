#!/usr/bin/env bash
# Builds the installable plug-in: the folder com.velquist.hushkey.sdPlugin and
# the one-file package com.velquist.hushkey.streamDeckPlugin, both under
# build/bundle/, and what OpenDeck's plug-in catalogue takes: the release
# asset com.velquist.hushkey.zip and the icon opendeck/icons/<id>.png beside
# the entry in packaging/opendeck/, checked against the catalogue's rules. The folder is checked with the platform's own validator first;
# any error or warning stops the script.
# Usage: scripts/bundle.sh   (HUSHKEY_VERSION=1.2.3.0: the manifest's "Version")
set -euo pipefail
cd "$(dirname "$0")/.."

uuid=com.velquist.hushkey
out=build/bundle
plugin="$out/$uuid.sdPlugin"

# This script's own step lines, told apart from those of the scripts it runs.
step() { echo "bundle.sh [$1]"; }
# The time that the Windows strip writes into the executable's header: the
# commit's, so that two bundles of one commit agree.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}

step "executables"
# The Linux executable, built in a Debian 11 root so that it starts on every
# glibc from 2.31 on (the build machine's newer headers and C++ runtime would
# ask for a newer one).
scripts/debian11-build.sh
linux_exe=build/debian11/Sources/hushkey
# The Windows executable: the manifest's CodePath and CodePathWin name it, so
# the validator refuses a bundle without it.
bash scripts/windows-build.sh hushkey
windows_exe=build/windows/Sources/hushkey.exe
[ -f "$windows_exe" ] || windows_exe=$(find build/windows -name hushkey.exe -type f -print -quit)
[ -n "$windows_exe" ] || { echo "bundle: the Windows build made no hushkey.exe" >&2; exit 1; }

step "$plugin"
rm -rf "$plugin"
mkdir -p "$plugin/bin"
cp bundle/manifest.json bundle/manifest.linux.json bundle/en.json bundle/de.json "$plugin/"
# A release names its own version: four numbers, nothing else reaches sed.
if [ -n "${HUSHKEY_VERSION:-}" ]; then
  [[ "$HUSHKEY_VERSION" =~ ^[0-9]{1,5}(\.[0-9]{1,5}){3}$ ]] ||
    { echo "bundle: HUSHKEY_VERSION \"$HUSHKEY_VERSION\" is not four numbers such as 1.2.3.0" >&2; exit 64; }
  sed -i "s/^\( *\"Version\": \)\"[^\"]*\"/\1\"$HUSHKEY_VERSION\"/" "$plugin/manifest.json"
  grep -qF "\"Version\": \"$HUSHKEY_VERSION\"" "$plugin/manifest.json" ||
    { echo "bundle: could not set the manifest's Version to $HUSHKEY_VERSION" >&2; exit 1; }
fi
cp -R bundle/ui "$plugin/ui"
# Debug information stays in the build folders; the bundle gets lean copies.
strip -o "$plugin/bin/hushkey" "$linux_exe"
chmod 755 "$plugin/bin/hushkey"
# The Linux executable must start on any distribution: no shared library beyond
# the C library, no glibc newer than Debian 11's 2.31, and README names the
# oldest glibc it runs on.
scripts/check-needed.sh "$plugin/bin/hushkey"
glibc_floor=$(scripts/glibc-floor.sh "$plugin/bin/hushkey" 2.31)
echo "bundle: the Linux executable runs on glibc $glibc_floor or later"
if ! grep -qF "glibc $glibc_floor or later" README.md; then
  echo "bundle: README.md does not say \"glibc $glibc_floor or later\"; the executable needs it" >&2
  exit 1
fi
if command -v x86_64-w64-mingw32-strip >/dev/null; then
  x86_64-w64-mingw32-strip -o "$plugin/bin/hushkey.exe" "$windows_exe"
else
  cp "$windows_exe" "$plugin/bin/hushkey.exe"
fi
scripts/make-bundle-assets.sh "$plugin"

step "the platform's command-line tool"
scripts/install-node-tools.sh
streamdeck=tools/node_modules/.bin/streamdeck

step "validate"
# The validator exits 0 on warnings (a missing @2x image is one); they count as
# failures here.
log="$out/validate.log"
set +e
NO_COLOR=1 FORCE_COLOR=0 "$streamdeck" validate --no-update-check "$plugin" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || { echo "bundle: validation failed" >&2; exit 1; }
if grep -qi 'warning' "$log"; then
  echo "bundle: the validator warned; see $log" >&2
  exit 1
fi

step "pack"
NO_COLOR=1 FORCE_COLOR=0 "$streamdeck" pack --no-update-check --force --output "$out" "$plugin"
[ -f "$out/$uuid.streamDeckPlugin" ] || { echo "bundle: no package was written" >&2; exit 1; }
echo "bundle: $out/$uuid.streamDeckPlugin"

step "OpenDeck's catalogue"
# OpenDeck unpacks a release's zip into its plugins folder: the plug-in's
# folder at the top, the executable's mode kept (zip stores it).
rm -f "$out/$uuid.zip"
(cd "$out" && zip -qrX "$uuid.zip" "$uuid.sdPlugin")
mkdir -p "$out/opendeck/icons"
# The catalogue shows every icon at 144x144: the manifest's icon at that size.
rsvg-convert -w 144 -h 144 -o "$out/opendeck/icons/$uuid.png" bundle/art/plugin-icon.svg
/usr/bin/python3 scripts/check-opendeck-catalogue.py packaging/opendeck/catalogue-entry.json \
  bundle/manifest.json bundle/manifest.linux.json "$out/opendeck/icons/$uuid.png" "$out/$uuid.zip"
echo "bundle: $out/$uuid.zip"
