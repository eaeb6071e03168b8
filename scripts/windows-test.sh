#!/usr/bin/env bash
# Cross-builds hushkey.exe, the Windows-side test program and the framework's
# unit tests, makes a fresh Wine prefix (while the compilers run), runs the
# unit tests under Wine (ctest with Wine as the emulator), places hushkey.exe
# in a plug-in bundle folder and runs the Linux-side Wine test, which starts
# its own PulseAudio daemon.
# Usage: scripts/windows-test.sh [gtest arguments ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-common.sh
started=$SECONDS
scripts/install-deps.sh g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine pulseaudio pulseaudio-utils

scratch=$PWD/build/windows-test
rm -rf "$scratch"
mkdir -p "$scratch/home"
# Wine and the daemon keep everything under the scratch folder; no display.
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all HOME="$scratch/home"
unset DISPLAY WAYLAND_DISPLAY

(wineboot -i >"$scratch/wineboot.log" 2>&1; echo $? >"$scratch/wineboot.rc") &
boot=$!
stop_wine() { wineserver -k 2>/dev/null || true; }
trap 'wait $boot 2>/dev/null || true; stop_wine' EXIT

scripts/windows-build.sh
# The Linux side, in README's build folder.
scripts/build.sh plain wine-e2e-test

wait $boot
if [ "$(cat "$scratch/wineboot.rc")" != 0 ]; then
  cat "$scratch/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
fi
echo "builds done and Wine prefix ready after $((SECONDS - started)) s"

# The unit tests built for Windows, under Wine, with a PulseAudio daemon of
# their own (null sink and source) for Wine's audio driver: without one Wine
# has no capture endpoint, and the application-session test has nothing to
# open.
pulse="$scratch/pulse"
mkdir -p "$pulse"
XDG_RUNTIME_DIR="$pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
  -L "module-null-source source_name=wine_mic" -L "module-null-sink sink_name=wine_speakers" \
  >"$pulse/pulseaudio.log" 2>&1 &
pulse_pid=$!
trap 'kill $pulse_pid 2>/dev/null || true; wait $boot 2>/dev/null || true; stop_wine' EXIT
for _ in $(seq 100); do
  PULSE_SERVER="unix:$pulse/native" pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
PULSE_SERVER="unix:$pulse/native" LC_ALL=C.UTF-8 \
  ctest --test-dir build/windows --output-on-failure -j"$(hushkey_jobs)" --timeout 120
kill $pulse_pid
wait $pulse_pid 2>/dev/null || true

# A non-ASCII folder above the bundle checks the UTF-16/UTF-8 path handling.
bin="$scratch/Plug-ins Ünïcode/com.velquist.hushkey.sdPlugin/bin"
mkdir -p "$bin"
cp build/windows/Sources/hushkey.exe build/windows/tests/windows/paths-probe.exe "$bin/"

HUSHKEY_WINE="$(command -v wine)" \
  HUSHKEY_WINDOWS_BIN="$bin" HUSHKEY_SCRATCH="$scratch" \
  build/plain/tests/windows/wine-e2e-test "$@"
echo "Windows build and Wine test took $((SECONDS - started)) s"
