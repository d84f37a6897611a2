#!/usr/bin/env bash
# A landscape folder whose full-precision files (HEIGHTS.PNG, GROUND.PNG, SKY.PNG) cannot be
# taken: the classic picture never reads them (the same shot, not a word); the HD picture says
# in one line which file is not used and why, and flies on the PCX maps (the shot of a folder
# without the PNG files).
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"
mkdir plain
(cd plain && python3 "$here/whole_program.py" fixture .)
cat > flight.script <<'SCRIPT'
at 1 press Up
at 8 release Up
at 8 shot shot.png
SCRIPT

# A PNG of W x H, kind grey16 or rgb8, written with the standard library.
png() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
path, kind, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
depth, colour, bpp = (16, 0, 2) if kind == "grey16" else (8, 2, 3)
def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
raw = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(w * bpp)) for y in range(h))
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
}
map_size="$(python3 -c "
import struct, sys
b = open(sys.argv[1], 'rb').read(12)
x0, y0, x1, y1 = struct.unpack('<HHHH', b[4:12])
print(x1 - x0 + 1, y1 - y0 + 1)" plain/ALTITUDE.PCX)"
read -r mw mh <<< "$map_size"

run_in() { # folder picture(classic|hd) -> shot.png and err.txt in the folder
    local dir="$1" picture="$2" extra=()
    [ "$picture" = hd ] && extra=(--hd 320x200 --threads 2)
    (cd "$dir" && "$bin/flyover-headless" ../flight.script "${extra[@]}" > out.txt 2> err.txt) ||
        fail "$dir ($picture): exit status $? [$(cat "$dir/err.txt")]"
}
run_in plain classic && cp plain/shot.png classic.png
run_in plain hd && cp plain/shot.png hd.png

# case: the file, how it is damaged, what the line must say
cases=(
    "HEIGHTS.PNG|bytes|HEIGHTS.PNG: "
    "HEIGHTS.PNG|rgb8|HEIGHTS.PNG: not a 16-bit grey PNG"
    "GROUND.PNG|small|GROUND.PNG: 8 x 8, the maps are $mw x $mh"
    "SKY.PNG|truncated|SKY.PNG: "
)
for c in "${cases[@]}"; do
    IFS='|' read -r file damage said <<< "$c"
    dir="case-$file-$damage"
    mkdir "$dir" && cp plain/*.PCX "$dir/"
    case "$damage" in
        bytes) head -c 3000 /dev/urandom > "$dir/$file" ;;
        rgb8) png "$dir/$file" rgb8 "$mw" "$mh" ;;
        small) png "$dir/$file" rgb8 8 8 ;;
        truncated) png "$dir/$file.whole" rgb8 64 32 && head -c 60 "$dir/$file.whole" > "$dir/$file" &&
            rm "$dir/$file.whole" ;;
    esac
    run_in "$dir" classic
    cmp -s "$dir/shot.png" classic.png || fail "$dir: the classic shot changed"
    grep -q PNG "$dir/err.txt" && fail "$dir: the classic picture spoke of PNG [$(cat "$dir/err.txt")]"
    run_in "$dir" hd
    cmp -s "$dir/shot.png" hd.png || fail "$dir: the HD shot is not the one of the PCX maps alone"
    lines="$(grep -c "PNG" "$dir/err.txt" || true)"
    [ "$lines" = 1 ] || fail "$dir: $lines lines about the PNG files [$(cat "$dir/err.txt")]"
    line="$(grep PNG "$dir/err.txt" || true)"
    case "$line" in
        "$said"*"the PNG files are not used, HD flies on the PCX maps") ;;
        *) fail "$dir: the line is [$line], not [$said... not used ...]" ;;
    esac
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
