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

# configure_linux <flavour>: configures build/<flavour>.
#   plain    RelWithDebInfo, no sanitizer (README's build)
#   address  RelWithDebInfo with ASan+UBSan
#   thread   RelWithDebInfo with TSan
#   release  Release (the benchmarks)
# cmake's output goes to build/<flavour>/configure.log, printed when it fails.
configure_linux() {
  local flavour=$1 type=RelWithDebInfo sanitize=
  case "$flavour" in
    plain) ;;
    address | thread) sanitize=$flavour ;;
    release) type=Release ;;
    *)
      echo "unknown build flavour '$flavour' (plain, address, thread or release)" >&2
      return 64
      ;;
  esac
  local dir="build/$flavour"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DHUSHKEY_SANITIZE="$sanitize" \
    >"$dir/configure.log" 2>&1; then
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
