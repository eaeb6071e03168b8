#!/usr/bin/env bash
# Makes the files of a release: com.velquist.hushkey.streamDeckPlugin (the
# installable plug-in with both executables, stripped), the same archive as
# com.velquist.hushkey.zip (what OpenDeck's catalogue installs: it unpacks the
# plug-in's folder into its plugins folder) and SHA256SUMS, in build/release/
# or the folder given. The same checkout gives the same bytes,
# wherever it lies: every entry has the commit's time and fixed permissions,
# the entries are sorted, and the executables carry no path of the build
# (cmake/Reproducible.cmake).
# Usage: scripts/release.sh [--version 1.2.3[.4]] [--out DIR]
#   --version  the manifest's "Version" (a leading "v" is dropped; 1.2.3 is
#              written "1.2.3.0"). Default: the version tag on HEAD, else the
#              version that bundle/manifest.json carries.
set -euo pipefail
cd "$(dirname "$0")/.."

uuid=com.velquist.hushkey
out=build/release
version=
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version=${2:?--version needs a value}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    *) echo "release: unknown argument: $1 (usage: scripts/release.sh [--version X.Y.Z] [--out DIR])" >&2; exit 64 ;;
  esac
done

if [ -z "$version" ]; then
  version=$(git describe --tags --exact-match --match 'v[0-9]*' 2>/dev/null || true)
fi
if [ -z "$version" ]; then
  version=$(sed -n 's/^ *"Version": "\([^"]*\)".*/\1/p' bundle/manifest.json)
fi
version=${version#v}
# Only digits and dots reach the manifest: the tag is outside input.
if ! [[ "$version" =~ ^[0-9]{1,5}(\.[0-9]{1,5}){2,3}$ ]]; then
  echo "release: \"$version\" is not a version such as 1.2.3 or 1.2.3.4" >&2
  exit 64
fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] && version="$version.0"

scripts/install-deps.sh zip >/dev/null

# Every entry's time, and the Windows executable's: the commit's, so that two
# runs of one commit agree.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
epoch=$SOURCE_DATE_EPOCH

HUSHKEY_VERSION=$version bash scripts/bundle.sh
folder=build/bundle/$uuid.sdPlugin

mkdir -p "$out"
out=$(cd "$out" && pwd)
package="$out/$uuid.streamDeckPlugin"
rm -f "$package" "$out/$uuid.zip" "$out/SHA256SUMS"

# The package holds the plug-in's folder itself, as the host unpacks it.
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp -R "$folder" "$staging/"
find "$staging" -type d -exec chmod 755 {} +
find "$staging" -type f -exec chmod 644 {} +
chmod 755 "$staging/$uuid.sdPlugin/bin/"*
find "$staging" -exec touch -h -d "@$epoch" {} +
(
  cd "$staging"
  # -X: no owner or extended times; -D: no directory entries; sorted by name
  # in the C locale; local times in UTC, as zip stores DOS times.
  find "$uuid.sdPlugin" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$package" -@
)
cp "$package" "$out/$uuid.zip"
(cd "$out" && sha256sum "$uuid.streamDeckPlugin" "$uuid.zip" >SHA256SUMS)
echo "release: version $version, in ${out#"$PWD/"}:"
cat "$out/SHA256SUMS"
