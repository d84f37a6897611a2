#!/bin/bash
# Makes the README's pictures of flyover-import in docs/: the two examples of "Your own terrain"
# (a 16-bit PNG height map, an SRTM tile with no colour picture), imported from the made-up
# terrain of flyover-import-examples and shot on the headless machine. Each shot is kept as it is
# (320 x 200) and at 640 x 480, the 4:3 shape the VGA's 320 x 200 had on a monitor, pixels kept
# sharp.
#   tools/import/readme_pictures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"
"$bin/flyover-import-examples" "$work"

# shoot NAME SCRIPT-LINES IMPORT-OPTIONS...: imports, flies the script, keeps its shot.
shoot() {
    local name=$1 lines=$2
    shift 2
    (cd "$work" && "$bin/flyover-import" "$@" --out "$work/$name")
    printf "%s\n" "$lines" | sed "s#SHOT#$work/$name.png#" > "$work/$name.script"
    (cd "$work/$name" && "$bin/flyover-headless" "$work/$name.script" >/dev/null)
    cp "$work/$name.png" "$root/docs/$name.png"
    convert "$work/$name.png" -filter point -resize '640x480!' -strip \
        -define png:exclude-chunks=date,time "$root/docs/$name-2x.png"
}

# The archipelago of a 16-bit PNG, in the islands look with its sea level.
shoot own-png "at 1 press Right
at 24 release Right
at 25 shot SHOT" --height hills.png --look islands --sea 24000
# The mountains of an SRTM tile, painted and lit in the alpine look.
shoot own-hgt "at 1 press Up
at 70 release Up
at 71 shot SHOT" --height N45E006.hgt
ls -l "$root/docs/"own-*.png
