#!/bin/bash
# flyover-tour as a person runs it: a made-up landscape with a world file, a GPX ride over it,
# and the video it makes: its frames (duration x fps), the same bytes on every run and thread
# count, the poster, the quick draft; bad tracks and landscapes (exit 2, one line), a video that
# cannot be written and a signal (exit 3, nothing left behind).
set -u
bin="$1"
tour="$bin/flyover-tour"
work="$(mktemp -d /tmp/flyover-tour-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$bin/flyover-mapgen" --size 256 --out land > /dev/null || { echo "mapgen failed"; exit 1; }
# Cells of 0.0003 degrees (about 30 m) from 7.0 E, 45.3 N.
printf '0.0003\n0\n0\n-0.0003\n7.0\n45.3\n' > land/HEIGHTS.PGW
echo 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]]' > land/HEIGHTS.PRJ
python3 - <<'PY'
import math
s = '<?xml version="1.0"?>\n<gpx version="1.1" creator="test"><trk><name>Ride</name><trkseg>\n'
for i in range(60):
    t = i / 59
    lon = 7.0 + 0.0003 * (60 + 140 * t)
    lat = 45.3 - 0.0003 * (60 + 80 * math.sin(t * 3.0))
    s += f'<trkpt lat="{lat:.6f}" lon="{lon:.6f}"><ele>{900 + 200 * t:.1f}</ele><time>2024-05-01T10:{i // 60:02d}:{i % 60:02d}Z</time></trkpt>\n'
open('ride.gpx', 'w').write(s + '</trkseg></trk></gpx>\n')
PY

frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1"; }

# Frames = duration x fps, at the size asked for, and the poster.
"$tour" ride.gpx land --video a.mp4 --hd 320x180 --duration 2 --fps 12 --threads 1 --poster p.png 2> err.txt
[ $? -eq 0 ] || fail "a tour failed: $(cat err.txt)"
[ "$(frames_of a.mp4)" = 24 ] || fail "2 s at 12 fps should be 24 frames, not $(frames_of a.mp4)"
[ "$(size_of a.mp4)" = 320x180 ] || fail "the video is $(size_of a.mp4), not 320x180"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt -of csv=p=0 a.mp4)" = "h264,yuv420p" ] ||
    fail "an .mp4 tour is H.264 in yuv420p"
identify -format '%w x %h' p.png 2> /dev/null | grep -q '320 x 180' || fail "the poster is not a 320 x 180 PNG"
# The light as the other programs take it: off, or a sun of its own, changes the picture, and the
# picture's own sun given by name is the default.
"$tour" ride.gpx land --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster lit.png 2> /dev/null
"$tour" ride.gpx land --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster named.png --sun 210:30 2> /dev/null
"$tour" ride.gpx land --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster unlit.png --light off 2> /dev/null
"$tour" ride.gpx land --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster east.png --sun 90:20 2> /dev/null
cmp -s lit.png named.png || fail "--sun 210:30 is not the picture's own sun"
cmp -s lit.png unlit.png && fail "--light off did not change the picture"
cmp -s lit.png east.png && fail "--sun 90:20 did not change the picture"

# The landscape's full-precision files are the tour's as the viewer's: without them the picture
# differs (it flies on the PCX maps), and a damaged one is named in one line and the tour flies
# on the PCX maps, exit 0.
cp -r land pcx_only && rm pcx_only/HEIGHTS.PNG pcx_only/GROUND.PNG pcx_only/SKY.PNG
"$tour" ride.gpx pcx_only --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster pcx.png 2> /dev/null
cmp -s lit.png pcx.png && fail "the tour's picture is the same without HEIGHTS.PNG, GROUND.PNG and SKY.PNG"
cp -r pcx_only damaged && printf 'not a picture' > damaged/SKY.PNG
"$tour" ride.gpx damaged --video l.mkv --hd 160x90 --duration 1 --fps 3 --poster dam.png 2> err.txt
[ $? -eq 0 ] || fail "a damaged SKY.PNG stopped the tour: $(cat err.txt)"
grep -q 'SKY.PNG.*the PNG files are not used, the tour flies on the PCX maps' err.txt ||
    fail "a damaged SKY.PNG was not named: $(cat err.txt)"
cmp -s pcx.png dam.png || fail "with a damaged SKY.PNG the tour did not fly on the PCX maps"

# The same bytes on every run and at every thread count, in each kind of video.
for kind in mp4 mkv webm; do
    "$tour" ride.gpx land --video one.$kind --hd 320x180 --duration 1 --fps 10 --threads 1 2> /dev/null
    "$tour" ride.gpx land --video eight.$kind --hd 320x180 --duration 1 --fps 10 --threads 8 2> /dev/null
    "$tour" ride.gpx land --video again.$kind --hd 320x180 --duration 1 --fps 10 --threads 8 2> /dev/null
    cmp -s one.$kind eight.$kind || fail "a .$kind tour differs between 1 and 8 threads"
    cmp -s eight.$kind again.$kind || fail "a .$kind tour differs between two runs"
done
# Frames at --speed: the track's 59 s at 10 times, with the overviews.
"$tour" ride.gpx land --video s.mkv --hd 160x90 --speed 10 --fps 10 2> /dev/null
[ "$(frames_of s.mkv)" -ge 59 ] || fail "--speed 10 over 59 s of track made $(frames_of s.mkv) frames"
# The draft: small and quick.
"$tour" ride.gpx land --video d.mp4 --draft --duration 1 2> /dev/null
[ "$(size_of d.mp4)" = 640x360 ] || fail "the draft is $(size_of d.mp4), not 640x360"
[ "$(frames_of d.mp4)" = 15 ] || fail "the draft of 1 s is $(frames_of d.mp4) frames, not 15"
# The other cameras.
for camera in above circle; do
    "$tour" ride.gpx land --video c.mkv --hd 160x90 --duration 1 --camera $camera 2> err.txt ||
        fail "--camera $camera failed: $(cat err.txt)"
done

# One line and exit 2: bad tracks and a landscape that does not know where it is.
expect_status() { # status, the line's text, then the command
    local want="$1" says="$2"
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "$* gave status $got, not $want ($(cat err.txt))"
    [ "$(wc -l < err.txt)" -eq 1 ] || fail "$* said $(wc -l < err.txt) lines, not one: $(cat err.txt)"
    grep -qF -- "$says" err.txt || fail "$* did not say \"$says\": $(cat err.txt)"
}
: > empty.gpx
expect_status 2 "empty.gpx: is empty" "$tour" empty.gpx land --video x.mp4
printf 'lat,lon\n45.29,7.02\n' > one.csv
expect_status 2 "holds only one point" "$tour" one.csv land --video x.mp4
printf 'lat,lon\n45.29,7.02\n44.0,7.02\n' > far.csv
expect_status 2 "point 2 (44.00000, 7.02000) lies outside the landscape, 134.9 km south of it (4045 cells)" "$tour" far.csv land --video x.mp4
mkdir plain && cp land/*.PCX plain/
expect_status 2 "the landscape has no georeference (HEIGHTS.PGW and HEIGHTS.PRJ beside its maps): a track needs a landscape made by flyover-import" \
    "$tour" ride.gpx plain --video x.mp4
printf 'lat,lon\n45.29,7.02\n45.28,7.03\n' > untimed.csv
expect_status 2 "--speed needs a track with times" "$tour" untimed.csv land --video x.mp4 --speed 2
expect_status 1 "--video makes .mp4, .webm or .mkv files" "$tour" ride.gpx land --video x.avi
inputs_before="$(md5sum ride.gpx land/ALTITUDE.PCX)"
expect_status 2 "the poster would replace the track ride.gpx" "$tour" ride.gpx land --video x.mp4 --poster ride.gpx
expect_status 2 "the poster would replace the landscape's ALTITUDE.PCX" "$tour" ride.gpx land --video x.mp4 --poster land/ALTITUDE.PCX
expect_status 2 "the poster and the video are one file" "$tour" ride.gpx land --video x.mp4 --poster x.mp4
[ "$(md5sum ride.gpx land/ALTITUDE.PCX)" = "$inputs_before" ] || fail "a refused tour changed its inputs"
[ ! -e x.mp4 ] || fail "a refused tour left a video"

# Exit 3 and nothing partial: a video that cannot be written, a signal.
# A disk that fills up (a file size limit stands for it): exit 3, nothing left.
(ulimit -f 256 && "$tour" ride.gpx land --video full.mkv --hd 640x360 --duration 5 > out.txt 2> err.txt)
status=$?
[ "$status" -eq 3 ] || fail "a tour on a full disk ended with $status, not 3: $(cat err.txt)"
grep -q 'the video "full.mkv" was not written' err.txt || fail "a full disk was not said: $(cat err.txt)"
[ "$(wc -l < err.txt)" -eq 1 ] || fail "a full disk said $(wc -l < err.txt) lines, not one"
ls full.mkv* > /dev/null 2>&1 && fail "a tour on a full disk left $(ls full.mkv*)"
mkdir taken.mp4
expect_status 3 "cannot create the video" "$tour" ride.gpx land --video taken.mp4 --hd 160x90 --duration 1
# A signal while the landscape is still being read (0.3 s in) or while the frames are made.
for delay in 0.3 1; do
    "$tour" ride.gpx land --video long.mkv --hd 640x360 --duration 600 2> err.txt &
    pid=$!
    sleep "$delay"
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 3 ] || fail "a tour signalled after $delay s ended with $status, not 3"
    grep -q 'was not written: stopped by' err.txt ||
        fail "a tour signalled after $delay s did not say so: $(cat err.txt)"
    [ "$(wc -l < err.txt)" -eq 1 ] ||
        fail "a tour signalled after $delay s said $(wc -l < err.txt) lines, not one"
    ls long.mkv* > /dev/null 2>&1 && fail "a tour signalled after $delay s left $(ls long.mkv*)"
done

[ "$failures" -eq 0 ] && echo "flyover-tour: all checks passed"
exit $((failures > 0))
