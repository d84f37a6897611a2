#!/bin/bash
# Makes the README's pictures in docs/: for each landscape kind the first view, the one that
# `./run.sh PRESET` opens on (the default maps of its preset: seed 1, 1024 x 1024), and the sky
# view of the alpine sky (the grave accent key pressed in that first view). Each headless shot
# of the 320 x 200 screen is shown as the window shows it: stretched to 4:3 with nearest
# neighbour sampling, 320 x 240 for each unit, here 640 x 480. And the GIF of the flight in
# docs/flight.script.
#   tools/mapgen/readme_pictures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"

# shoot PRESET NAME SCRIPT-LINES: makes the maps, flies the script, keeps its shot as
# docs/NAME-2x.png at 640 x 480
shoot() {
    local preset=$1 name=$2 lines=$3
    [ -d "$work/$preset" ] || "$bin/flyover-mapgen" --preset "$preset" --out "$work/$preset" >/dev/null
    printf "%s\n" "$lines" | sed "s#SHOT#$work/$name.png#" > "$work/$name.script"
    (cd "$work/$preset" && "$bin/flyover-headless" "$work/$name.script" >/dev/null)
    # No time stamps, so that making them again changes no byte.
    convert "$work/$name.png" -filter point -resize 640x480\! -strip \
        -define png:exclude-chunks=date,time "$root/docs/$name-2x.png"
}

shoot alpine alpine "at 1 shot SHOT"
shoot islands islands "at 1 shot SHOT"
shoot canyon canyon "at 1 shot SHOT"
shoot alpine sky-view "at 1 press Grave
at 2 release Grave
at 2 shot SHOT"
# The flight over the alpine maps as a GIF of the bare 320 x 200 screen.
(cd "$work/alpine" && "$bin/flyover-headless" "$root/docs/flight.script" --video "$root/docs/flight.gif" --video-scale 1 >/dev/null)
ls -l "$root/docs/"*.png "$root/docs/flight.gif"
