#!/usr/bin/env bash
# Proves that the release is reproducible: builds it from this checkout and
# from a fresh clone of the same commit at another path (build/release-clone/,
# its own build folders; the Debian roots are shared), and fails unless the two give byte-identical files.
# Prints both runs' sums.
# Usage: scripts/release-check.sh [--version X.Y.Z]
set -euo pipefail
cd "$(dirname "$0")/.."
# The version: the one given, else release.sh's own choice (the tag on HEAD,
# else the manifest's).
version=()
[ "${1:-}" != --version ] || version=(--version "${2:?--version needs a value}")

bash scripts/release.sh ${version[@]+"${version[@]}"} --out build/release-a >/dev/null

clone=build/release-clone
rm -rf "$clone"
git clone -q --no-hardlinks . "$clone"
git -C "$clone" checkout -q --detach "$(git rev-parse HEAD)"
# The clone reuses the Node tools already installed here (pinned by the same
# lock file), not a second download.
[ ! -d tools/node_modules ] || cp -R tools/node_modules "$clone/tools/"
# It builds its Linux executable in the Debian 11 root made here (or in the
# cache that HUSHKEY_DEBIAN_ROOTS names).
HUSHKEY_DEBIAN_ROOTS=${HUSHKEY_DEBIAN_ROOTS:-$PWD/build/debian-root} bash "$clone/scripts/release.sh" ${version[@]+"${version[@]}"} --out "$PWD/build/release-b" >/dev/null

echo "release-check: this checkout:"
cat build/release-a/SHA256SUMS
echo "release-check: a clone at another path:"
cat build/release-b/SHA256SUMS
if ! cmp -s build/release-a/SHA256SUMS build/release-b/SHA256SUMS; then
  echo "release-check: the two releases differ" >&2
  exit 1
fi
echo "release-check: byte-identical"
