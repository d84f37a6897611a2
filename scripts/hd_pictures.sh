#!/bin/bash
# Makes the README's pictures of the HD picture in docs/: the same view of the alpine landscape
# in the classic picture (its 300 x 150 window, each pixel shown as a 4 x 4 block) and in the HD
# picture at 1200 x 600 (the same 2:1 shape, everything on), a close-up of the same view at
# 1920 x 1080 (a 480 x 240 piece, each pixel shown as a 3 x 3 block: ridges against the far land
# and the sky, the light on the slopes, the haze), and a terrain of our own, imported with
# flyover-import from the made-up examples of flyover-import-examples, in HD.
#   scripts/hd_pictures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"

# The same flight for both pictures: ahead over the valley, a little climb, a turn.
cat > "$work/view.script" <<'SCRIPT'
at 1 press Up
at 30 press KpPlus
at 36 release KpPlus
at 36 press Left
at 44 release Left
at 60 release Up
at 61 shot SHOT
SCRIPT
shoot() { # FOLDER OUT.png OPTIONS...: flies view.script over FOLDER, keeps its shot
    local folder=$1 out=$2
    shift 2
    sed "s#SHOT#$work/shot.png#" "$work/view.script" > "$work/run.script"
    (cd "$folder" && "$bin/flyover-headless" "$work/run.script" "$@" > /dev/null 2>&1)
    cp "$work/shot.png" "$out"
}

"$bin/flyover-mapgen" --preset alpine --out "$work/alpine" > /dev/null
shoot "$work/alpine" "$work/classic.png"
# The classic window (columns 10..309, rows 25..174 of the screen), 4 x 4 blocks: 1200 x 600.
convert "$work/classic.png" -crop 300x150+10+25 +repage -filter point -resize 1200x600 -strip \
    -define png:exclude-chunks=date,time "$root/docs/hd-same-view-classic.png"
shoot "$work/alpine" "$work/hd.png" --hd 1200x600
convert "$work/hd.png" -strip -define png:exclude-chunks=date,time "$root/docs/hd-same-view.png"
shoot "$work/alpine" "$work/full.png" --hd 1920x1080
convert "$work/full.png" -crop 480x240+1180+480 +repage -filter point -resize 1440x720 -strip \
    -define png:exclude-chunks=date,time "$root/docs/hd-close-up.png"

# A terrain of our own: the archipelago of the examples' 16-bit PNG, in the islands look.
"$bin/flyover-import-examples" "$work/examples" > /dev/null
(cd "$work/examples" && "$bin/flyover-import" --height hills.png --look islands --sea 24000 \
    --out "$work/own" > /dev/null)
sed -i 's/press Left/press Right/; s/release Left/release Right/' "$work/view.script"
shoot "$work/own" "$work/own.png" --hd 1200x600
convert "$work/own.png" -strip -define png:exclude-chunks=date,time "$root/docs/hd-own-terrain.png"
ls -l "$root/docs/"hd-*.png
