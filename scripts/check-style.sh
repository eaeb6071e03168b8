#!/usr/bin/env bash
# Fails when a C++ file of ours breaks the naming or brace rules of the
# committed .clang-tidy (clang-tidy's readability-identifier-naming and
# readability-braces-around-statements) or gives a member the m prefix; prints
# one line per finding. With --fix it applies clang-tidy's renames and braces
# first, then checks again and reports what is left.
# Usage: scripts/check-style.sh [--fix]   (HUSHKEY_JOBS: parallel clang-tidy runs)
#
# Every translation unit of ours in the address build's compile database
# (clang's, the one CI's ASan step configures) is checked, and the
# Windows-only files (*_win.cpp) through the mingw-w64 build's database with
# clang targeting mingw-w64. Headers are checked through the files that
# include them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
fix=no
case "${1:-}" in
  "") ;;
  --fix) fix=yes ;;
  *)
    echo "usage: scripts/check-style.sh [--fix]" >&2
    exit 64
    ;;
esac

# clang for the address build's database, mingw-w64 for the Windows one.
# shellcheck disable=SC2046 # one word per package
scripts/install-deps.sh clang-tidy clang-tools $(flavour_packages address) \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev >/dev/null
# Configuring is quick and picks up files added since the last build; a
# configured folder is reused as it is.
configure_linux address
bash scripts/windows-build.sh --configure-only

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The database's files that git tracks (the generated art is not ours).
git ls-files '*.cpp' | sed "s|^|$PWD/|" | sort >"$work/ours"
database_files() {
  python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    print(entry["file"])' "$1" | sort -u | comm -12 - "$work/ours"
}
database_files build/address/compile_commands.json | grep -v '_win\.cpp$' | sed 's/^/linux /' >"$work/units"

# The address build's tests read their common headers from a precompiled
# header, which that build makes. Where it is not made yet (this step before
# the build), clang-tidy reads a copy of the database without it (and
# without its forced include, which needs the definitions of the library
# that made it): each unit parses the headers it includes itself.
linux_database=build/address
if ! python3 - build/address/compile_commands.json "$work/linux-db/compile_commands.json" <<'PY'
import json, os, re, sys
entries = json.load(open(sys.argv[1]))
pch = re.compile(r" -Xclang -include-pch -Xclang (\S+)")
missing = {m for e in entries for m in pch.findall(e["command"]) if not os.path.exists(m)}
if not missing:
    sys.exit(0)
forced = re.compile(r" -Xclang -include -Xclang \S+/cmake_pch\.hxx(?=\s)")
for e in entries:
    e["command"] = forced.sub("", pch.sub("", e["command"]))
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
json.dump(entries, open(sys.argv[2], "w"))
sys.exit(1)
PY
then
  linux_database="$work/linux-db"
fi
database_files build/windows/compile_commands.json | grep '_win\.cpp$' | sed 's/^/windows /' >>"$work/units"

# clang does not find mingw-w64's C++ library by itself: its folders, as the
# cross compiler searches them.
windows_args=(--extra-arg=--target=x86_64-w64-mingw32)
while IFS= read -r folder; do
  windows_args+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
  sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's|^ \(.*/include/c++.*\)$|\1|p')

# tidy_unit <n> <linux|windows> <file>: clang-tidy's output in $work/<n>.out,
# its fixes in $work/fixes/<n>.yaml with --fix.
tidy_unit() {
  local n=$1 platform=$2 file=$3 args=(--quiet)
  if [ "$platform" = windows ]; then
    args+=(-p build/windows "${windows_args[@]}")
  else
    args+=(-p "$linux_database")
  fi
  [ "$fix" = no ] || args+=("--export-fixes=$work/fixes/$n.yaml")
  clang-tidy "${args[@]}" "$file" >"$work/$n.out" 2>&1 || true
}
export -f tidy_unit
export work fix linux_database
export windows_args_text="${windows_args[*]}"
mkdir -p "$work/fixes"
# xargs starts one shell per unit; the array travels as text (no spaces in
# the folders of a Debian cross compiler).
nl -ba "$work/units" | xargs -P "$(hushkey_jobs)" -L 1 bash -c \
  'read -r -a windows_args <<<"$windows_args_text"; tidy_unit "$@"' _

if [ "$fix" = yes ]; then
  # One replacement set for all units: a header's rename comes from every unit
  # that includes it, once.
  clang-apply-replacements -format -style=file "$work/fixes"
  echo "check-style: fixes applied; checking again for what is left (renames that would collide with another name are not made)"
  rm -rf "$work"
  trap - EXIT
  exec bash scripts/check-style.sh
fi

# One line per finding, a header's once, with the path from the repository.
findings="$work/findings"
cat "$work"/*.out 2>/dev/null | grep -E '^/[^:]+:[0-9]+:[0-9]+: (error|warning): ' |
  sed "s|^$PWD/||; s|,-warnings-as-errors\]|]|" | sort -u -t: -k1,1 -k2,2n -k3,3n >"$findings" || true
# clang-tidy's naming check accepts mFoo as camelBack: the prefix is refused here.
git grep -nE '\bm[A-Z][A-Za-z0-9]*\b' -- '*.cpp' '*.h' ':!platform-standin/include' |
  sed -E 's/^([^:]+:[0-9]+):.*\b(m[A-Z][A-Za-z0-9]*)\b.*$/\1:1: error: '"'"'\2'"'"' carries the m prefix, which no name of ours has [member-prefix]/' \
    >>"$findings" || true
units=$(wc -l <"$work/units")
count=$(wc -l <"$findings")
if [ "$count" -gt 0 ]; then
  cat "$findings"
  echo "check-style: $count findings in $units files (.clang-tidy; scripts/check-style.sh --fix applies most)" >&2
  exit 1
fi
echo "check-style: $units files follow .clang-tidy"
