#!/usr/bin/env bash
# Builds the libFuzzer targets in the address build (clang, ASan+UBSan, every
# library with libFuzzer's coverage; the ASan tests share it) and runs each
# for a while on a copy of its committed seed corpus, with the shared
# dictionary. Inputs may be up to 1 MB, so that nesting bombs are within
# reach. The targets run side by side, one process a core (HUSHKEY_FUZZ_JOBS,
# default: every core, but no more than 2 GiB of available memory each); each
# one's output is printed when it ends. A crash, a leak or a sanitizer report
# fails the script once every target has run; the input that caused it is
# left in build/address/fuzz/findings/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [extra libFuzzer flags...]
#   e.g. scripts/fuzz.sh 0 -runs=10000000   (a long run of a fixed count)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
seconds=${1:-60}
shift || true

scripts/build.sh address hushkey-fuzzers
build=build/address/fuzz
# The fuzz targets' own list, written by fuzz/CMakeLists.txt.
mapfile -t targets <"$build/targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: $build/targets.txt names no target" >&2; exit 1; }

# One libFuzzer process a core, each allowed 2 GiB (-rss_limit_mb below).
fuzz_jobs() {
  if [ -n "${HUSHKEY_FUZZ_JOBS:-}" ]; then
    echo "$HUSHKEY_FUZZ_JOBS"
    return
  fi
  local jobs available_kib by_memory
  jobs=$(nproc)
  available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  if [ -n "$available_kib" ]; then
    by_memory=$((available_kib / (2048 * 1024)))
    [ "$by_memory" -ge 1 ] || by_memory=1
    [ "$by_memory" -ge "$jobs" ] || jobs=$by_memory
  fi
  echo "$jobs"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
time_flag=()
[ "$seconds" -gt 0 ] && time_flag=(-max_total_time="$seconds")

# fuzz_one <target> [libFuzzer flags...]: one target's run, its output in
# $build/logs/<target>.log.
fuzz_one() {
  local target=$1
  shift
  local corpus=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$corpus" "$findings" "$build/logs"
  # The committed seeds stay as they are; what the run finds goes beside them.
  cp -n fuzz/corpus/"$target"/* "$corpus"/
  "$build/$target" "$corpus" -dict=fuzz/hushkey.dict -max_len=1048576 \
    -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings"/ \
    "${time_flag[@]}" "$@" >"$build/logs/$target.log" 2>&1
}

declare -A target_of
failed=()
running=0
# finish_one: waits for any running target, prints its output (less the
# progress lines) and notes a failure.
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  running=$((running - 1))
  local target=${target_of[$pid]}
  echo "== $target"
  grep -v -e '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' -e 'NEW_FUNC' "$build/logs/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "$target: failed (exit $status); see $build/findings/$target/" >&2
    failed+=("$target")
  fi
}

jobs=$(fuzz_jobs)
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
for target in "${targets[@]}"; do
  while [ "$running" -ge "$jobs" ]; do finish_one; done
  fuzz_one "$target" "$@" &
  target_of[$!]=$target
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do finish_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
