#!/usr/bin/env bash
# Fails when a file of ours includes a header of a layer above its own; prints
# one line per such include. The layers, from the bottom:
#   platform-standin/   the Windows operations on Linux: only its own folders
#                       (runtime/, pulse/, simaudio/, include/), never sdk/,
#                       Sources/ or audio/ (which calls those operations)
#   sdk/, audio/        the host link and the audio layer; never Sources/
#   Sources/            the plug-in
#   tools/, bench/, fuzz/, tests/   on top: nothing below includes them
# Every include of ours is written from the repository root ("sdk/ESDLog.h")
# or, inside the stand-in, from its own root ("runtime/ComObject.h"); one that
# climbs with ../ is refused too, as it would hide its layer.
# Usage: scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

top='tools|bench|fuzz|tests'
# <folder> <the top folders its includes must not name>
rules=(
  "platform-standin sdk|Sources|audio|$top"
  "sdk Sources|$top"
  "audio Sources|$top"
  "Sources $top"
)

findings=0
for rule in "${rules[@]}"; do
  read -r folder forbidden <<<"$rule"
  # path:line:text for every include that names a forbidden folder or climbs.
  while IFS= read -r hit; do
    echo "$hit  [upward include from $folder/]"
    findings=$((findings + 1))
  done < <(git grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\.\./|($forbidden)/)" \
    -- "$folder/*.h" "$folder/*.hpp" "$folder/*.cpp" "$folder/*.c" || true)
done

if [ "$findings" -gt 0 ]; then
  echo "check-layers: $findings upward includes" >&2
  exit 1
fi
echo "check-layers: every include stays within its layer or below"
