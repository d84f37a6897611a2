#!/usr/bin/env bash
# flyover --hd --track FILE as a person meets it: tracks that cannot be drawn on the landscape
# are refused before any window, in one line and exit 2, and nothing hangs (a FIFO, an entity
# bomb); on a virtual X display with real key timing the route shows over the landscape in its
# colour (and nowhere without --track), stays while the camera turns and flies, and the run ends
# with Esc as any other.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"

skip_without_window_tools "$bin"

begin_window_test

# A landscape that knows where it is: cells of 0.0003 degrees from 7.0 E, 45.3 N.
"$bin/flyover-mapgen" --size 256 --out land > /dev/null || fail "mapgen failed"
printf '0.0003\n0\n0\n-0.0003\n7.0\n45.3\n' > land/HEIGHTS.PGW
echo 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]]' > land/HEIGHTS.PRJ
mkdir plain && cp land/*.PCX plain/
# A ride in front of the start view (the camera stands at cell 0, 0 looking along the rows),
# across the map's north edge and back.
python3 - <<'PY'
import math
s = '<?xml version="1.0"?>\n<gpx version="1.1" creator="test"><trk><name>Ride</name><trkseg>\n'
for i in range(80):
    t = i / 79
    x, y = 5 + 150 * t, 12 * math.sin(t * 6.0)
    s += f'<trkpt lat="{45.3 - 0.0003 * y:.6f}" lon="{7.0 + 0.0003 * x:.6f}"><ele>{900 + 100 * t:.1f}</ele></trkpt>\n'
open('ride.gpx', 'w').write(s + '</trkseg></trk></gpx>\n')
PY

# --- Refused before any window: no display is given, so a run that got past its track would
# fail differently ("no window can be opened"). An option's fault has the usage line after it.
: > empty.gpx
printf 'lat,lon\n45.29,7.02\n' > one.csv
printf 'lat,lon\n45.29,7.02\n44.0,7.02\n' > far.csv
printf 'lat,lon,time\n45.29,7.02,2024-05-01T10:00:05Z\n45.28,7.02,2024-05-01T10:00:00Z\n' > backwards.csv
printf '<?xml version="1.0"?>\n<!DOCTYPE gpx [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>\n<gpx>&b;</gpx>\n' > bomb.gpx
mkfifo fifo.gpx
refused=(
    "--track ride.gpx land|--track draws the route over the HD picture: not without --hd|usage"
    "--hd --track=|--track needs a file name|usage"
    "--hd --track empty.gpx land|flyover: empty.gpx: is empty|one line"
    "--hd --track one.csv land|flyover: one.csv: holds only one point|one line"
    "--hd --track backwards.csv land|flyover: backwards.csv: |one line"
    "--hd --track far.csv land|flyover: far.csv: point 2 (44.00000, 7.02000) lies outside the landscape, 134.9 km south of it|one line"
    "--hd --track ride.gpx plain|flyover: ride.gpx: the landscape has no georeference (HEIGHTS.PGW and HEIGHTS.PRJ beside its maps): a track needs a landscape made by flyover-import|one line"
    "--hd --track bomb.gpx land|flyover: bomb.gpx: declares an XML document type or entities|one line"
    "--hd --track fifo.gpx land|flyover: fifo.gpx: is not a regular file|one line"
    "--hd --track no/such.gpx land|flyover: no/such.gpx: no such file|one line"
)
for entry in "${refused[@]}"; do
    IFS='|' read -r args want form <<< "$entry"
    status=0
    # shellcheck disable=SC2086
    timeout 20 env -u DISPLAY "$bin/flyover" $args > out.txt 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "flyover $args: exit status $status, expected 2"
    grep -qF -- "$want" err.txt || fail "flyover $args: no \"$want\" in the message"
    [ ! -s out.txt ] || fail "flyover $args: printed on stdout"
    if [ "$form" = usage ]; then
        [ "$(wc -l < err.txt)" -eq 2 ] && grep -q "^usage: flyover" err.txt ||
            fail "flyover $args: not the line and the usage line"
    else
        [ "$(wc -l < err.txt)" -eq 1 ] || fail "flyover $args: more than one line on stderr"
    fi
done
# The track is taken where the user stands, not in the landscape's folder.
cp ride.gpx land/only_here.gpx
status=0
env -u DISPLAY "$bin/flyover" --hd --track only_here.gpx land > out.txt 2> err.txt || status=$?
grep -qF "flyover: only_here.gpx: no such file" err.txt || fail "the track was looked for in the landscape's folder"

start_x_display

# The pixels of the route's colour (the tour's colour of the route travelled) in a picture, or
# near it (the haze takes a little of it even close by): no terrain or sky is so orange.
route_pixels() {
    convert "$1" -fuzz 8% -fill black +opaque "rgb(255,74,28)" -fill white -opaque "rgb(255,74,28)" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
start_viewer() { # NAME OPTIONS...
    local name="$1"
    shift
    timeout -s KILL 60 "$bin/flyover" "$@" land > "$name.out.txt" 2> "$name.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $work/land\$" | head -n 1)" ||
        fail "$name: no window appeared"
    [ -n "$window" ] || fail "$name: no window appeared"
    xdotool windowfocus --sync "$window"
}
stop_viewer() {
    xdotool keydown Escape
    sleep 0.2
    xdotool keyup Escape
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
    [ "$status" -eq 0 ] || fail "$1: exit status $status"
}

# --- The route at the start, then banked, climbed and turned a little: on the landscape all
# along (the picture tilts, and the route with it).
start_viewer track --hd --track ride.gpx
sleep 0.6
import -window "$window" PNG24:start.png
for _ in 1 2 3 4; do xdotool key a; sleep 0.05; done
xdotool keydown KP_Add
sleep 0.3
xdotool keyup KP_Add
xdotool keydown Right
sleep 0.05
xdotool keyup Right
sleep 0.3
import -window "$window" PNG24:flown.png
stop_viewer "the flight with a track"
[ "$(route_pixels start.png)" -gt 1000 ] || fail "the route is not drawn at the start ($(route_pixels start.png) pixels)"
[ "$(route_pixels flown.png)" -gt 1000 ] || fail "the route is not drawn after the flight ($(route_pixels flown.png) pixels)"
cmp -s start.png flown.png && fail "the flight did not change the picture"
grep -q "frames a second (measured)" track.err.txt || fail "no measured rate line"

# --- Without the track, the same start view has none of the route's colour.
start_viewer plain --hd
sleep 0.6
import -window "$window" PNG24:plain.png
stop_viewer "the flight without a track"
[ "$(route_pixels plain.png)" -eq 0 ] || fail "the colour of the route is in the picture without a track"
echo "PASS"
