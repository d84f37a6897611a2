#!/usr/bin/env bash
# The recipes for your own maps in docs/landscapes.md, run as written (the ImageMagick block and
# the netpbm block) on a grey height picture, a colour picture and a sky made here. The files
# they make must be what the viewer needs: heights as the indices of a grey ramp, the colour map
# and the sky sharing one palette with black first, and the viewer showing both in their own
# colours.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
readme="$here/../../docs/landscapes.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in convert compare pcxtoppm pnmremap; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done

# The fenced block after the line "<!-- own maps: KIND ...".
recipe() {
    awk -v kind="$1" '
        index($0, "<!-- own maps: " kind " ") == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$readme"
}

# The inputs: heights that tile, 16 bits deep; colours from the heights; a sky 2048 x 400.
cd "$work"
convert -size 256x256 xc: +noise Random -channel G -separate +channel -virtual-pixel tile \
    -blur 0x10 -auto-level -depth 16 height.png
convert height.png \( -size 1x256 gradient:'#203818'-'#d0c090' \) -clut -depth 8 colour.png
convert -size 2048x400 gradient:'#1840a0'-'#d0e0f0' \( -size 2048x400 xc: +noise Random \
    -channel G -separate +channel -virtual-pixel tile -blur 0x8 -auto-level -level 60%,100% \) \
    -compose screen -composite -depth 8 sky.png
# The palette a grey ramp gives, as the 768 bytes at the end of a PCX file.
ramp="$(for i in $(seq 0 255); do printf '%02x%02x%02x' "$i" "$i" "$i"; done)"
palette_of() { tail -c 768 "$1" | od -A n -v -t x1 | tr -d ' \n'; }

for kind in imagemagick netpbm; do
    dir="$work/$kind"
    mkdir "$dir"
    cp height.png colour.png sky.png "$dir/"
    commands="$(recipe "$kind")"
    [ -n "$commands" ] || { fail "$kind: no recipe in docs/landscapes.md"; continue; }
    if ! (cd "$dir" && bash -euo pipefail -c "$commands" > log.txt 2>&1); then
        fail "$kind: the recipe failed: $(tail -n 3 "$dir/log.txt")"
        continue
    fi
    cd "$dir"
    # Heights: the ramp as palette, and each cell's index its height (within rounding of 16 bits).
    [ "$(palette_of ALTITUDE.PCX)" == "$ramp" ] || fail "$kind: ALTITUDE.PCX's palette is no grey ramp"
    pcxtoppm ALTITUDE.PCX 2> /dev/null | ppmtopgm > heights.pgm
    off="$(compare -metric AE -fuzz 0.5% heights.pgm height.png null: 2>&1 || true)"
    [ "$off" == "0" ] || fail "$kind: $off cells of ALTITUDE.PCX are not their height"
    # One palette for the colour map and the sky, black first.
    [ "$(palette_of COLOR.PCX)" == "$(palette_of SKY.PCX)" ] || fail "$kind: COLOR.PCX and SKY.PCX have two palettes"
    [ "$(palette_of COLOR.PCX | head -c 6)" == "000000" ] || fail "$kind: palette entry 0 is not black"
    # The viewer: its first view runs, and its sky view shows the sky's own colours.
    printf 'at 1 shot view.png\nat 1 press Grave\nat 2 release Grave\nat 2 shot sky-view.png\n' > s.script
    "$bin/flyover-headless" s.script > /dev/null || fail "$kind: the viewer refused the files"
    convert sky.png -crop 320x200+0+0 +repage sky-part.png
    for pair in "sky-part.png sky-view.png" "colour.png COLOR.PCX"; do
        read -r want got <<< "$pair"
        [ -f "$got" ] || { fail "$kind: no $got"; continue; }
        error="$(compare -metric RMSE "$want" "$got" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)"
        awk -v e="$error" 'BEGIN { exit !(e < 0.03) }' || fail "$kind: $got is not $want (RMSE $error)"
    done
    cd "$work"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
