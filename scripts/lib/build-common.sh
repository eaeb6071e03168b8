# Shared by the scripts (sourced, never run): the number of parallel jobs and
# the Linux build's configure line, so that every script builds a flavour the
# same way. The caller's working folder is the repository root.

# The real audio servers that the PulseAudio tests start: PulseAudio itself,
# and PipeWire with its session manager and pulse server under a private bus.
audio_server_packages=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon)

# HUSHKEY_JOBS when set, else every core, but no more jobs than the memory
# available now holds at 1.5 GiB each (a sanitizer build's compiler takes up
# to about 1.3 GiB; more jobs than that end in the kernel killing one):
# for compilers and for ctest.
hushkey_jobs() {
  if [ -n "${HUSHKEY_JOBS:-}" ]; then
    echo "$HUSHKEY_JOBS"
    return
  fi
  local jobs available_kib by_memory
  jobs=$(nproc)
  available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  if [ -n "$available_kib" ]; then
    by_memory=$((available_kib / (1536 * 1024)))
    [ "$by_memory" -ge 1 ] || by_memory=1
    [ "$by_memory" -ge "$jobs" ] || jobs=$by_memory
  fi
  echo "$jobs"
}

# thread_sanitizer_options: TSAN_OPTIONS for running the thread build's tests:
# the caller's own, our suppressions, and a shorter wait at exit. TSan waits a
# second before each exit of a process that has threads, to catch their races
# with exit; with one process per test case, and plug-in processes besides,
# that wait was half of the suite's time. A tenth of a second still lets a
# thread that runs on past the end of main meet the exit.
thread_sanitizer_options() {
  echo "atexit_sleep_ms=100 ${TSAN_OPTIONS:-} suppressions=$PWD/tests/tsan.supp"
}

# flavour_packages <flavour>: what a flavour needs beyond install-deps.sh's
# own list: for the sanitizer builds (clang's), clang and its runtimes
# (libFuzzer among them), and llvm-symbolizer, without which clang's
# sanitizers print bare addresses (no function, no file:line) and the TSan
# suppressions, which name functions, match nothing.
flavour_packages() {
  case "$1" in
    address | thread) echo clang libclang-rt-dev llvm ;;
  esac
}

# warnings_as_errors: ON when HUSHKEY_WARNINGS_AS_ERRORS asks for it (CI
# does), else OFF; every configure passes it, so that a folder follows the
# caller's choice.
warnings_as_errors() {
  case "${HUSHKEY_WARNINGS_AS_ERRORS:-}" in
    1 | ON | on | yes | true) echo ON ;;
    *) echo OFF ;;
  esac
}

# configure_linux <flavour>: configures build/<flavour>.
#   plain    RelWithDebInfo, no sanitizer, GCC (README's build)
#   address  RelWithDebInfo with ASan+UBSan, clang, every library with
#            libFuzzer's coverage: the tests and the fuzz targets
#            (scripts/fuzz.sh) share it. Clang compiles it in well under half
#            of GCC's time, and the fuzz targets need clang anyway.
#   thread   RelWithDebInfo with TSan, clang (a fifth faster to compile than
#            GCC's); its own folder, without the fuzzer's coverage
#   release  Release (the benchmarks), GCC
# cmake's output goes to build/<flavour>/configure.log, printed when it fails.
configure_linux() {
  local flavour=$1 type=RelWithDebInfo sanitize= clang=no extra=()
  case "$flavour" in
    plain) ;;
    address)
      sanitize=address
      clang=yes
      extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHUSHKEY_FUZZ=ON)
      ;;
    thread)
      sanitize=thread
      clang=yes
      extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      ;;
    release) type=Release ;;
    *)
      echo "unknown build flavour '$flavour' (plain, address, thread or release)" >&2
      return 64
      ;;
  esac
  local dir="build/$flavour"
  # A folder configured for another compiler (an older address build was GCC)
  # starts afresh: cmake cannot switch the compiler of a configured folder.
  local cached=no
  if [ -f "$dir/CMakeCache.txt" ]; then
    grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$dir/CMakeCache.txt" && cached=yes
    [ "$cached" = "$clang" ] || cached=other
  fi
  if [ "$cached" = other ]; then
    echo "build/$flavour was configured for another compiler: starting it afresh"
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DHUSHKEY_SANITIZE="$sanitize" \
    -DHUSHKEY_WARNINGS_AS_ERRORS="$(warnings_as_errors)" "${extra[@]}" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    echo "cmake could not configure $dir (log: $dir/configure.log)" >&2
    return 1
  fi
}

# print_left_out <flavour>: the line of each test that the last configure of
# build/<flavour> left out, and why.
print_left_out() {
  sed -n 's/^-- \(.*left out.*\)$/\1/p' "build/$1/configure.log"
}

# build_linux <flavour> [target ...]: configures and builds build/<flavour>,
# only the given targets when there are any.
build_linux() {
  local flavour=$1
  shift
  configure_linux "$flavour"
  local targets=() target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "build/$flavour" -j"$(hushkey_jobs)" "${targets[@]}"
}
