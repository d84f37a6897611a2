#!/bin/bash
# Makes the desktop icons flyover-48.png, flyover-128.png and flyover-256.png from canyon-shot.png
# (a 320 x 200 headless shot flown into the canyon landscape): a 128 x 128 part of the view
# with the canyon's walls and its river, kept sharp at 128 and 256 and averaged down to 48.
# Needs ImageMagick.   packaging/icons/make_icons.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shot="$here/canyon-shot.png"
crop=(-crop 128x128+100+40 +repage)
keep=(-strip -define png:exclude-chunks=date,time)
convert "$shot" "${crop[@]}" "${keep[@]}" "$here/flyover-128.png"
convert "$shot" "${crop[@]}" -filter point -resize 256x256 "${keep[@]}" "$here/flyover-256.png"
convert "$shot" "${crop[@]}" -filter box -resize 48x48 "${keep[@]}" "$here/flyover-48.png"
