# Shared by the scripts (sourced, never run): a Debian root's own PipeWire
# session under the tests of this machine's build. The tests start the
# session through tools/pulsedaemon as they always do; they find the root's
# programs first on PATH, each a two-line script that runs the root's own
# program through chroot. In a mount namespace of its own the root sees this
# machine's /tmp (the sockets) and build/ (the tests' folders) at the same
# paths, and /proc and /dev, so the test and the plug-in outside and the
# daemons and pactl inside meet at the same PulseAudio socket. Nothing stays
# mounted once the command ends. The caller's working folder is the
# repository root.

# What the root needs for a session: the programs that tools/pulsedaemon
# starts, and pactl.
root_pipewire_packages=(pipewire pipewire-pulse wireplumber dbus-daemon pulseaudio-utils)

# The PulseAudio end-to-end cases on PipeWire: mute, unmute and outside
# changes, a source that comes and goes, hard mute and the app key.
root_pipewire_cases='PulseServers/PulsePluginTest.ReleaseMutesTheSourceAndTheKeyFollowsTheServer/PipeWire'
root_pipewire_cases+=':PulseServers/PulsePluginTest.UnloadedSourceShowsUnavailableAndItsReturnBindsAfresh/PipeWire'
root_pipewire_cases+=':PulseServers/PulsePluginTest.HardMute*/PipeWire'
root_pipewire_cases+=':PulseServers/PulseAppKeyTest.*/PipeWire'

# run_with_root_pipewire <root> <command ...>: runs the command with the
# root's PipeWire programs and pactl first on PATH.
run_with_root_pipewire() {
  local root=$1
  shift
  local programs=$PWD/build/root-pipewire-programs
  rm -rf "$programs"
  mkdir -p "$programs" "$root$PWD/build"
  local program
  for program in pipewire wireplumber pipewire-pulse dbus-daemon pactl; do
    printf '#!/bin/sh\nexec /usr/sbin/chroot %q /usr/bin/%s "$@"\n' "$root" "$program" \
      >"$programs/$program"
    chmod 755 "$programs/$program"
  done
  unshare --mount --propagation private bash -c '
    set -e
    root=$1 programs=$2
    shift 2
    mount --bind /tmp "$root/tmp"
    mount --bind "$PWD/build" "$root$PWD/build"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    PATH=$programs:$PATH exec "$@"' bash "$root" "$programs" "$@"
}
