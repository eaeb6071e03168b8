#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the committed .clang-format;
# lists the files. Usage: scripts/check-format.sh   (fix: clang-format -i FILE)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format >/dev/null
unformatted=()
while IFS= read -r file; do
  clang-format "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted with .clang-format (clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
