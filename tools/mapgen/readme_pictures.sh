#!/bin/bash
# Makes the README's pictures in docs/: one headless shot of each landscape kind and one of the
# sky view, each from the default maps of its preset (seed 1, 1024 x 1024), and the GIF of the
# flight in docs/flight.script.
#   tools/mapgen/readme_pictures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"

# shoot PRESET NAME SCRIPT-LINES: makes the maps, flies the script, keeps its shot as docs/NAME.png
shoot() {
    local preset=$1 name=$2 lines=$3
    "$bin/flyover-mapgen" --preset "$preset" --out "$work/$preset" >/dev/null
    printf "%s\n" "$lines" | sed "s#SHOT#$work/$name.png#" > "$work/$name.script"
    (cd "$work/$preset" && "$bin/flyover-headless" "$work/$name.script" >/dev/null)
    cp "$work/$name.png" "$root/docs/$name.png"
    # Twice the size, pixels kept sharp, for the README.
    convert "$work/$name.png" -filter point -resize 200% -strip -define png:exclude-chunks=date,time "$root/docs/$name-2x.png"
}

# alpine: the first view, straight ahead from the start.
shoot alpine alpine "at 1 shot SHOT"
# islands: turning on the spot until a beach and the open sea are in view.
shoot islands islands "at 1 press Right
at 160 shot SHOT"
# canyon: flying in, sinking below the rim and turning along the canyon.
shoot canyon canyon "at 2 press Up
at 40 release Up
at 42 press KpMinus
at 70 release KpMinus
at 72 press Left
at 100 release Left
at 101 shot SHOT"
# The sky view of the alpine sky (the grave accent key).
shoot alpine sky-view "at 1 press Grave
at 2 release Grave
at 2 shot SHOT"
# The flight over the alpine maps as a GIF of the bare 320 x 200 screen.
(cd "$work/alpine" && "$bin/flyover-headless" "$root/docs/flight.script" --video "$root/docs/flight.gif" --video-scale 1 >/dev/null)
ls -l "$root/docs/"*.png "$root/docs/flight.gif"
