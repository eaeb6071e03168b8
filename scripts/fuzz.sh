#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) into build/fuzz and
# runs each for a while on a copy of its committed seed corpus, with the
# shared dictionary. Inputs may be up to 1 MB, so that nesting bombs are
# within reach. A crash, a leak or a sanitizer report fails the script; the
# input that caused it is left in build/fuzz/findings/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [extra libFuzzer flags...]
#   e.g. scripts/fuzz.sh 0 -runs=10000000 -jobs=1   (a long run of a fixed count)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

# clang and its runtime libraries (libFuzzer among them) from Debian.
scripts/install-deps.sh clang libclang-rt-dev
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHUSHKEY_FUZZ=ON -DHUSHKEY_SANITIZE=address \
  -DHUSHKEY_BUILD_TESTS=OFF -DHUSHKEY_BUILD_BENCHMARKS=OFF >/dev/null
targets=(inbound-dispatch-fuzzer settings-fuzzer scenario-fuzzer text-conversion-fuzzer wav-fuzzer
  plugin-invariant-fuzzer)
cmake --build build/fuzz -j"${HUSHKEY_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  # The committed seeds stay as they are; what the run finds goes beside them.
  cp -n fuzz/corpus/"$target"/* "$corpus"/
  time_flag=()
  [ "$seconds" -gt 0 ] && time_flag=(-max_total_time="$seconds")
  echo "== $target"
  build/fuzz/fuzz/"$target" "$corpus" -dict=fuzz/hushkey.dict -max_len=1048576 \
    -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings"/ \
    "${time_flag[@]}" "$@" 2>&1 | grep -v -e '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' -e 'NEW_FUNC' || {
    echo "$target: failed; see $findings/" >&2
    exit 1
  }
done
