# Shared by the scripts (sourced, never run): the Debian roots that the build
# and the tests use, each a suite and the packages installed in it, so that
# the scripts that make a root ahead of time (scripts/debian-roots-prefetch.sh)
# and those that use it name the same root. The caller's working folder is
# the repository root.
source scripts/lib/root-pipewire.sh

# Debian 11's compiler and the dependencies' headers, for the release Linux
# executable (scripts/debian11-build.sh).
debian11_build_packages=(g++ cmake ninja-build pkg-config librsvg2-bin libwebsocketpp-dev
  libasio-dev nlohmann-json3-dev libfmt-dev libpulse-dev)

# debian_root <name>: prints the root of that name, making it first when it is
# missing (scripts/debian-root.sh):
#   bullseye-build  Debian 11 with the build's packages
#   bullseye, bookworm  plain Debian 11 and 12, where the bundle's executable
#                   must start without any of the build's libraries
#   trixie          Debian 13 with its PipeWire session (root-pipewire.sh)
debian_root_names=(bullseye-build bullseye bookworm trixie)
debian_root() {
  case "$1" in
    bullseye-build) scripts/debian-root.sh bullseye "${debian11_build_packages[@]}" ;;
    bullseye | bookworm) scripts/debian-root.sh "$1" ;;
    trixie) scripts/debian-root.sh trixie "${root_pipewire_packages[@]}" ;;
    *) echo "debian_root: no root named $1" >&2; return 1 ;;
  esac
}
