#!/usr/bin/env bash
# Renders the bundle's images from bundle/art/*.svg and synthesises the two
# feedback sounds, into the given plug-in folder.
# Usage: scripts/make-bundle-assets.sh <plugin-folder>
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: make-bundle-assets.sh <plugin-folder>}
scripts/install-deps.sh librsvg2-bin sox

art=bundle/art
# render <svg> <png without extension> <size>: the image and its @2x variant
render() {
  rsvg-convert -w "$3" -h "$3" -o "$out/$2.png" "$art/$1"
  rsvg-convert -w "$(($3 * 2))" -h "$(($3 * 2))" -o "$out/$2@2x.png" "$art/$1"
}
mkdir -p "$out/imgs/actions" "$out/imgs/keys"
# Sizes of the host's image slots: plug-in icon 256, category icon 28,
# action list icon 20, key image 72 (points; @2x is twice that).
render plugin-icon.svg imgs/plugin-icon 256
render category-icon.svg imgs/category-icon 28
render action-toggle.svg imgs/actions/toggle 20
render action-mute.svg imgs/actions/mute 20
render action-unmute.svg imgs/actions/unmute 20
render action-dial.svg imgs/actions/dial 20
render action-app.svg imgs/actions/app 20
# The dial's canvas in the application: 72.
render dial-encoder.svg imgs/actions/dial-encoder 72
render key-muted.svg imgs/keys/muted 72
render key-live.svg imgs/keys/live 72
render key-unavailable.svg imgs/keys/unavailable 72
# The app key's faces: a program's window around the microphone.
render app-muted.svg imgs/keys/app-muted 72
render app-live.svg imgs/keys/app-live 72
render app-unavailable.svg imgs/keys/app-unavailable 72

# Feedback sounds: two soft sine notes each, falling for mute, rising for
# unmute, so the two can be told apart without looking. Mono 22.05 kHz 16 bit.
# -R: sox's dither draws from a fixed seed, so two builds give the same files.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
note() { # note <file> <frequency> <seconds>
  sox -q -R -n -r 22050 -c 1 -b 16 "$1" synth "$3" sine "$2" fade h 0.008 "$3" 0.06 gain -16
}
note "$tmp/high.wav" 784 0.09
note "$tmp/low.wav" 523.25 0.13
sox -q -R "$tmp/high.wav" "$tmp/low.wav" "$out/mute.wav"
sox -q -R "$tmp/low.wav" "$tmp/high.wav" "$out/unmute.wav"
