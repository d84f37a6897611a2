#!/usr/bin/env bash
# flyover-headless --video: each kind of file holds the frames, size and rate asked for; a GIF's
# frames are exactly the screens of the run, the sky view's wait included; bad requests are
# refused before the first frame (exit 2, one line, no file); a disk that fills up or a signal
# in the middle leaves no file and nothing that was there before changed.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
mounted=""
cleanup() {
    [ -z "$mounted" ] || umount "$mounted" || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
python3 "$here/whole_program.py" fixture .
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs flyover-headless with "$@"; sets status, out, err.
run() {
    status=0
    "$bin/flyover-headless" "$@" > out.txt 2> err.txt || status=$?
    out="$(cat out.txt)"
    err="$(cat err.txt)"
}

# Every file in a folder with its size and checksum, to see that nothing changed.
listing() { (cd "$1" && find . -mindepth 1 -printf '%p %s\n' | sort && find . -type f -exec md5sum {} + | sort); }

# A flight of 24 frames: the run ends at frame 24 when the machine presses Esc.
cat > fly.script <<'SCRIPT'
at 1 press Up
at 12 release Up
at 12 press Left
at 23 release Left
SCRIPT

# --- Kinds: file and options -> width, height, frames a second; always 24 frames.
kind_cases=(
    "a.mp4||640|480|70"
    "b.webm|--video-scale 1|320|240|70"
    "c.mkv|--video-fps 25 --video-scale 3|960|720|25"
    "d.gif||640|480|50"
    "e.gif|--video-scale=1 --video-fps=20|320|200|20"
    "F.MP4|--video-fps 60|640|480|60"
)
for case in "${kind_cases[@]}"; do
    IFS='|' read -r file options width height fps <<< "$case"
    # shellcheck disable=SC2086
    run fly.script --video "$file" $options
    [ "$status" -eq 0 ] || { fail "$file: exit status $status [$err]"; continue; }
    # (The machine's measured rate line is the one line expected.)
    [ -z "$(grep -v ' (measured)$' <<< "$err")" ] || fail "$file: said [$err] with stderr not a terminal"
    got="$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=width,height,avg_frame_rate,nb_read_frames -of csv=p=0 "$file")"
    [ "$got" == "$width,$height,$fps/1,24" ] ||
        fail "$file $options: ffprobe says [$got], expected [$width,$height,$fps/1,24]"
done
ls -A | grep -q '\.part$' && fail "a temporary file was left: $(ls -A | grep '\.part$')"

# --- The progress line comes only when stderr is a terminal (above it was not; script(1) gives
#     the run one here) and ends with the whole count.
if command -v script > /dev/null; then
    script -qfec "'$bin/flyover-headless' fly.script --video progress.mp4" progress.txt > /dev/null ||
        fail "progress: the run failed"
    grep -q 'frame 24 of 24, [0-9]* frames/s, 0:00 left' progress.txt ||
        fail "progress: no final progress line in [$(tr '\r' '\n' < progress.txt)]"
    # A recorded sky view's wait: each of its rounds is a frame of the video, and every
    # progress line (a long run shows several, one each quarter of a second) counts them from
    # the start: 1201 frames of the flight and 302 rounds of waiting.
    {
        echo "at 1 press Up"
        echo "at 3 press Grave"
        echo "at 3 idle release Grave"
        for _ in $(seq 300); do echo "at 3 idle wait"; done
        echo "at 3 idle press Left"
        echo "at 5 release Left"
        echo "at 1200 release Up"
    } > waits.script
    script -qfec "'$bin/flyover-headless' waits.script --video waits.gif" progress.txt > /dev/null ||
        fail "progress with waits: the run failed"
    frames="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 waits.gif)"
    totals="$(tr '\r' '\n' < progress.txt | sed -n 's/.*frame [0-9]* of \([0-9]*\),.*/\1/p' | sort -u)"
    [ "$frames" == 1503 ] || fail "progress with waits: the video holds $frames frames, expected 1503"
    [ "$totals" == "$frames" ] ||
        fail "progress with waits: the lines count [$(echo $totals)] frames, the video holds $frames"
    grep -q "frame $frames of $frames," progress.txt ||
        fail "progress with waits: no final line in [$(tr '\r' '\n' < progress.txt)]"
else
    echo "SKIP progress line: script(1) is missing"
fi

# --- The GIF's frames are the headless shots, one per frame and one per round of the sky
#     view's wait. Frame 3 opens the sky view; its wait takes the groups of "frames" 4 and 5
#     (one each), the Left press of 5 ends it, and the flight goes on with frame 4.
cat > sky.script <<'SCRIPT'
at 1 shot s1.png
at 1 press Up
at 2 shot s2.png
at 3 shot s3.png
at 3 release Up
at 3 press Grave
at 4 release Grave
at 4 shot w1.png
at 5 press Left
at 5 shot w2.png
at 6 shot s6.png
at 7 release Left
at 7 shot s7.png
at 8 shot s8.png
at 8 press Esc
SCRIPT
run sky.script --video sky.gif --video-scale 1
[ "$status" -eq 0 ] || fail "sky view GIF: exit status $status [$err]"
expected=(s1 s2 s3 w1 w2 - - s6 s7 s8)
frames="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 sky.gif)"
[ "$frames" == "${#expected[@]}" ] || fail "sky view GIF: $frames frames, expected ${#expected[@]}"
ffmpeg -v error -i sky.gif -f rawvideo -pix_fmt rgb24 gif.rgb
size=$((320 * 200 * 3))
for n in "${!expected[@]}"; do
    shot="${expected[$n]}"
    [ "$shot" != "-" ] || continue
    ffmpeg -v error -y -i "$shot.png" -f rawvideo -pix_fmt rgb24 shot.rgb
    cmp -s -i "$((n * size)):0" -n "$size" gif.rgb shot.rgb ||
        fail "sky view GIF: frame $((n + 1)) is not the shot $shot.png"
done
cmp -s w1.png s3.png && fail "sky view GIF: the wait shows the frame before it, not the sky"

# --- A GIF as a browser shows it. A world whose sky stands still while the flight only moves
#     forward, so that later frames keep the sky of the first, and whose palette repeats colours
#     as a landscape's may: the sky's rows alternate between an entry and one of the same colour.
#     Every frame, decoded by FFmpeg and by Chromium (WebCodecs' ImageDecoder, every earlier
#     frame and its disposal applied), is the headless shot of that frame in 8-bit RGB, at the
#     bare screen and at the default scale (the shot stretched as the video is).
mkdir still
python3 - "$here" still << 'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
import whole_program as w
palette = bytearray(w.fixture_palette())
for n in range(129, 256, 2):
    palette[3 * n:3 * n + 3] = palette[3 * (n - 1):3 * n]
size = w.MAP_SIZE
heights = bytes(w.fixture_height(x, y) for y in range(size) for x in range(size))
colours = bytes(w.fixture_colour(x, y) for y in range(size) for x in range(size))
sky = bytes(128 + r % 128 for r in range(w.SKY_H) for c in range(w.SKY_W))
grey = bytes(v for n in range(256) for v in (n, n, n))
for name, width, height, pixels, pal in (("SKY.PCX", w.SKY_W, w.SKY_H, sky, grey),
                                         ("ALTITUDE.PCX", size, size, heights, grey),
                                         ("COLOR.PCX", size, size, colours, bytes(palette))):
    with open(f"{sys.argv[2]}/{name}", "wb") as f:
        f.write(w.encode_pcx(width, height, pixels, pal))
PYTHON
{
    echo "at 1 press Up"
    for n in $(seq 60); do echo "at $n shot s$n.png"; done
    echo "at 60 press Esc"
} > still/fly.script
chromium_skipped=""
for geometry in 320x200:1 640x480:2; do
    scale="${geometry#*:}" size="${geometry%:*}"
    label="still sky GIF at scale $scale"
    (cd still && "$bin/flyover-headless" fly.script --video "still-$scale.gif" \
        --video-scale "$scale" > /dev/null 2>&1) || { fail "$label: the run failed"; continue; }
    for n in $(seq 60); do
        convert "still/s$n.png" -filter point -resize "$size!" rgb:- | sha256sum | cut -d' ' -f1
    done > shots.txt
    ffmpeg -v error -i "still/still-$scale.gif" -fps_mode passthrough -pix_fmt rgb24 \
        -f framehash -hash sha256 - | grep -v '^#' | sed 's/.*, //' > ffmpeg.txt
    decoded=0
    python3 "$here/gif_in_chromium.py" "still/still-$scale.gif" > chromium.txt 2> chromium.err ||
        decoded=$?
    if [ "$decoded" -eq 77 ]; then
        chromium_skipped="$(cat chromium.err)"
        : > chromium.txt
    elif [ "$decoded" -ne 0 ]; then
        fail "$label: Chromium did not decode it: $(cat chromium.err)"
    else
        [ "$(head -n 1 chromium.txt)" == 60 ] ||
            fail "$label: Chromium sees $(head -n 1 chromium.txt) frames, expected 60"
        sed -i 1d chromium.txt
    fi
    for decoder in ffmpeg chromium; do
        [ -s "$decoder.txt" ] || continue
        wrong="$(paste -d' ' shots.txt "$decoder.txt" | awk '$1 != $2 { printf " %d", NR }')"
        [ "$(wc -l < "$decoder.txt")" -eq 60 ] || fail "$label: $decoder decodes $(wc -l < "$decoder.txt") frames, expected 60"
        [ -z "$wrong" ] || fail "$label: as $decoder decodes it, frames$wrong are not their shots"
    done
done
[ -z "$chromium_skipped" ] || echo "SKIP the GIF in Chromium: $chromium_skipped"

# --- Bad requests: options -> exit 2, one line on stderr naming the problem, no frame run,
#     the folder as it was. The folder is empty of maps, so a run that started would say so.
mkdir bad bad/dir.mp4 && mkfifo bad/pipe.gif && echo "keep" > bad/old.mp4
cp fly.script bad/
bad_cases=(
    "unknown extension|--video out.avi|extension"
    "no extension|--video out|extension"
    "folder missing|--video no/such/folder/out.mp4|No such file"
    "a directory|--video dir.mp4|Is a directory"
    "a FIFO|--video pipe.gif|not a regular file"
    "no file name|--video=|file name"
    "no value|--video|needs a value"
    "fps 0|--video out.mp4 --video-fps 0|--video-fps"
    "fps too high|--video out.webm --video-fps 1001|--video-fps"
    "GIF fps too high|--video out.gif --video-fps 70|GIF"
    "fps not a number|--video out.mkv --video-fps 7x|--video-fps"
    "scale 0|--video out.mp4 --video-scale 0|--video-scale"
    "scale too big|--video out.mp4 --video-scale 9|--video-scale"
    "fps without video|--video-fps 30|--video"
    "video twice|--video a.mp4 --video b.mp4|twice"
)
before="$(listing bad)"
for case in "${bad_cases[@]}"; do
    IFS='|' read -r label options words <<< "$case"
    # shellcheck disable=SC2086
    (cd bad && "$bin/flyover-headless" fly.script $options > ../out.txt 2> ../err.txt) && status=0 || status=$?
    err="$(cat err.txt)"
    [ "$status" -eq 2 ] || fail "$label: exit status $status, expected 2"
    [ "$(wc -l < err.txt)" -eq 1 ] || fail "$label: said [$err], expected one line"
    [[ "$err" == *"$words"* ]] || fail "$label: said [$err], expected it to mention [$words]"
    [ ! -s out.txt ] || fail "$label: the program started: [$(cat out.txt)]"
    [ "$(listing bad)" == "$before" ] || fail "$label: the folder changed: $(ls -A bad)"
done

# --- An encoder missing from the FFmpeg build (a stand-in library hides every encoder).
shim="$bin/libflyover-no-encoders.so"
if [ -f "$shim" ]; then
    status=0
    (cd bad && LD_PRELOAD="$shim" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        "$bin/flyover-headless" fly.script --video new.mp4 > ../out.txt 2> ../err.txt) || status=$?
    err="$(cat err.txt)"
    [ "$status" -eq 2 ] && [[ "$err" == *libx264* ]] && [ "$(wc -l < err.txt)" -eq 1 ] ||
        fail "missing encoder: status $status, said [$err]"
    [ "$(listing bad)" == "$before" ] || fail "missing encoder: the folder changed: $(ls -A bad)"
else
    fail "the stand-in library $shim is missing"
fi

# --- A long run ended by SIGTERM leaves neither the video nor its temporary file.
echo "at 100000 press Esc" > long.script
mkdir signalled
"$bin/flyover-headless" long.script --video signalled/long.mp4 > /dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
    [ -n "$(ls -A signalled)" ] && break
    sleep 0.05
done
sleep 0.3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || fail "SIGTERM: exit status $status, expected 143"
[ -z "$(ls -A signalled)" ] || fail "SIGTERM: left $(ls -A signalled)"

# --- The disk fills up in the middle: exit 3 with the reason, no new file, the old one kept.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP disk full: mounting a small tmpfs needs root"
elif ! { mkdir full && mount -t tmpfs -o size=256k tmpfs full 2> /dev/null; }; then
    echo "SKIP disk full: this machine cannot mount a tmpfs"
else
    mounted="$work/full"
    echo "the video of yesterday" > full/old.mp4
    before="$(listing full)"
    for file in old.mp4 new.mkv new.gif; do
        run long.script --video "full/$file"
        [ "$status" -eq 3 ] || fail "disk full, $file: exit status $status, expected 3"
        [[ "$err" == *"No space left on device"* ]] && [ "$(wc -l < err.txt)" -eq 1 ] ||
            fail "disk full, $file: said [$err]"
        [ "$(listing full)" == "$before" ] || fail "disk full, $file: the folder holds $(ls -A full)"
    done
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
