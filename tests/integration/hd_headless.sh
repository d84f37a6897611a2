#!/usr/bin/env bash
# The headless machine's HD picture (--hd WxH): a flight with the sky view, written the way the
# window's recordings are (waits of the sky view line by line), replays in either picture with
# the same frames; its shots are true-colour PNGs of the HD size, the same for every thread
# count; its 1080p video has the classic video's frames at 1920 x 1080; without --hd the shots
# are the classic screen, byte for byte those of a run that never heard of HD.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cd "$work"
python3 "$here/whole_program.py" fixture .

cat > flight.script <<'SCRIPT'
# flyover recording: fly, turn, climb, bank, look at the sky, fly on
at 1 press Up
at 6 press Left
at 9 release Left
at 9 press KpPlus
at 11 release KpPlus
at 11 press A
at 12 release A
at 12 shot flown.png
at 13 press Grave
at 13 idle release Grave
at 13 idle wait
at 13 idle wait
# Taken in the sky view's wait, whose input then comes from frame 14's lines: Space ends it.
at 14 shot sky.png
at 14 press Space
at 15 release Space
at 20 release Up
at 20 shot end.png
SCRIPT

# PNG header: width height colour-type
png_header() { python3 -c "
import struct, sys
b = open(sys.argv[1], 'rb').read(26)
assert b[:8] == b'\x89PNG\r\n\x1a\n'
w, h = struct.unpack('>II', b[16:24])
print(w, h, b[25])" "$1"; }
frames_of() { grep -o '[0-9]* frames in' "$1" | cut -d' ' -f1; }

"$bin/flyover-headless" flight.script > classic.out.txt 2> classic.txt || fail "the classic replay"
for f in flown end sky; do cp "$f.png" "classic_$f.png"; done
[ "$(png_header classic_end.png)" = "320 200 3" ] || fail "the classic shot is not the 320 x 200 screen"

"$bin/flyover-headless" flight.script --hd 1920x1080 > hd.out.txt 2> hd.txt || fail "the HD replay"
for f in flown end sky; do
    [ "$(png_header "$f.png")" = "1920 1080 2" ] || fail "$f.png is not a 1920 x 1080 RGB picture"
    cp "$f.png" "hd_$f.png"
done
[ "$(frames_of classic.txt)" = "$(frames_of hd.txt)" ] ||
    fail "the HD replay has other frames than the classic one"
grep -q "Frames/Second" hd.out.txt || [ ! -s classic.out.txt ] || fail "the HD run printed no rate"
cmp -s hd_flown.png hd_end.png && fail "the HD flight did not move"
cmp -s hd_flown.png hd_sky.png && fail "the HD sky view shows the terrain"

# The same pictures at every thread count, with the switches as given.
for threads in 1 3 8; do
    "$bin/flyover-headless" flight.script --hd 1920x1080 --threads "$threads" > /dev/null 2>&1 ||
        fail "--threads $threads"
    for f in flown end sky; do cmp -s "$f.png" "hd_$f.png" || fail "$f.png differs at $threads threads"; done
done
"$bin/flyover-headless" flight.script --hd 1920x1080 --smooth off --fog off > /dev/null 2>&1 ||
    fail "--smooth off --fog off"
cmp -s end.png hd_end.png && fail "--smooth off --fog off changed nothing"
cmp -s sky.png hd_sky.png || fail "the sky view depends on the terrain's switches"

# D (interlace) halves the classic picture's columns and does nothing in HD, as the README's
# keys and the manual page say.
printf 'at 1 press D\nat 2 release D\nat 3 shot d.png\n' > interlace.script
printf 'at 3 shot d.png\n' > plain.script
for picture in classic hd; do
    hd_args=()
    [ "$picture" = classic ] || hd_args=(--hd 320x160)
    "$bin/flyover-headless" interlace.script "${hd_args[@]}" > /dev/null 2>&1 || fail "D in $picture"
    mv d.png "d_$picture.png"
    "$bin/flyover-headless" plain.script "${hd_args[@]}" > /dev/null 2>&1 || fail "no D in $picture"
    if [ "$picture" = classic ]; then
        cmp -s d.png d_classic.png && fail "D changed nothing in the classic picture"
    else
        cmp -s d.png d_hd.png || fail "D changed the HD picture: say so in the keys"
    fi
done
grep -q '^| D | .*in HD it does nothing' "$here/../../README.md" || fail "the README's keys do not say D does nothing in HD"
grep -A3 '^\.B D$' "$here/../../packaging/man/flyover.6.in" | tr '\n' ' ' | grep -q 'with .B \\-\\-hd it does nothing' ||
    fail "the manual page's keys do not say D does nothing with --hd"

# Without --hd the classic screen, byte for byte the same as before.
"$bin/flyover-headless" flight.script > /dev/null 2>&1 || fail "the classic replay again"
for f in flown end sky; do cmp -s "$f.png" "classic_$f.png" || fail "classic $f.png changed"; done

# A 1080p video of the recorded flight, and the classic video of it: the same number of frames.
if command -v ffprobe > /dev/null; then
    "$bin/flyover-headless" flight.script --hd 1920x1080 --video hd.mp4 > /dev/null 2>&1 ||
        fail "the 1080p video"
    "$bin/flyover-headless" flight.script --video classic.mp4 > /dev/null 2>&1 || fail "the classic video"
    probe() { ffprobe -v error -select_streams v:0 -count_frames \
        -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$1"; }
    hd_probe="$(probe hd.mp4)"
    classic_probe="$(probe classic.mp4)"
    [ "${hd_probe%,*}" = "1920,1080" ] || fail "the HD video is $hd_probe"
    [ "${hd_probe##*,}" = "${classic_probe##*,}" ] ||
        fail "the HD video has ${hd_probe##*,} frames, the classic one ${classic_probe##*,}"
    "$bin/flyover-headless" flight.script --hd 33x17 --video odd.mkv > /dev/null 2>&1 ||
        fail "an odd size in an .mkv"
    [ "$(probe odd.mkv | cut -d, -f1,2)" = "33,17" ] || fail "the .mkv is not 33 x 17"
fi
echo "PASS"
