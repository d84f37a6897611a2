#!/usr/bin/env bash
# The SDL2 machine's HD picture as a person meets it, with real key timing on a virtual X
# display: `flyover --hd` flies at the window's own pixels, and its recording replays on the
# headless machine at that size to exactly the picture the window showed last; resizing the
# window re-sizes the frame (the picture fills the window, no bars); `--hd WxH` is scaled to the
# window in its own shape, with bars.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"

skip_without_window_tools "$bin"

begin_window_test
mkdir maps
python3 "$here/whole_program.py" fixture maps
start_x_display

start_viewer() { # NAME OPTIONS...: records into NAME.script
    local name="$1"
    shift
    timeout -s KILL 60 "$bin/flyover" --record "$name.script" "$@" maps > "$name.out.txt" 2> "$name.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $work/maps\$" | head -n 1)" ||
        fail "no window appeared"
    [ -n "$window" ] || fail "no window appeared"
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
# The colour of pixel X Y of a picture, as "R,G,B".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
size_of() { identify -format '%wx%h' "$1"; }

# --- A flight in HD at the window's pixels (960 x 720), replayed headless at that size.
start_viewer flight --hd
sleep 0.5
xdotool keydown Up
sleep 0.8
xdotool keydown Left
sleep 0.4
xdotool keyup Left
xdotool keyup Up
xdotool key grave
sleep 0.3
xdotool key a
sleep 0.5
import -window "$window" PNG24:window_last.png
stop_viewer "the HD flight"
[ "$(size_of window_last.png)" = 960x720 ] || fail "the window is $(size_of window_last.png)"
last="$(tail -n 1 flight.script | awk '$1 == "at" && $NF == "01" { print $2 }')"
[ -n "$last" ] && [ "$last" -gt 40 ] || fail "the flight was not recorded (last frame '$last')"
grep -q '^at [0-9]* idle' flight.script || fail "the sky view's wait is not in the recording"
echo "at $last shot replay.png" >> flight.script
(cd maps && "$bin/flyover-headless" ../flight.script --hd 960x720 > /dev/null 2>&1) ||
    fail "the HD recording does not replay"
convert maps/replay.png -depth 8 rgb:replay.rgb
convert window_last.png -depth 8 rgb:window.rgb
cmp -s replay.rgb window.rgb || fail "the replayed last frame is not what the window showed"
# The same recording in the classic picture: the same run to its end.
(cd maps && "$bin/flyover-headless" ../flight.script > /dev/null 2> ../classic_replay.txt) ||
    fail "the HD recording does not replay in the classic picture"
grep -q "^flyover-headless: $last frames in" classic_replay.txt ||
    fail "the classic replay did not run the recording's $last frames"

# --- Resized, the frame follows the window: the picture fills it to its corners.
start_viewer resized --hd
xdotool windowsize --sync "$window" 800 400
sleep 0.6
import -window "$window" PNG24:resized.png
stop_viewer "the resized window"
[ "$(size_of resized.png)" = 800x400 ] || fail "the resized window is $(size_of resized.png)"
for corner in "2 2" "797 2" "2 397" "797 397"; do
    # shellcheck disable=SC2086
    [ "$(pixel resized.png $corner)" != "0,0,0" ] || fail "the resized picture leaves $corner black"
done

# --- The sky view, resized while it waits: drawn again at the new size, filling the window.
start_viewer sky_resized --hd
xdotool key grave
sleep 0.4
xdotool windowsize --sync "$window" 800 400
sleep 0.6
import -window "$window" PNG24:sky_resized.png
xdotool key a
sleep 0.3
stop_viewer "the sky view resized"
for edge in "2 200" "797 200"; do
    # shellcheck disable=SC2086
    [ "$(pixel sky_resized.png $edge)" != "0,0,0" ] ||
        fail "the sky view resized to 800 x 400 leaves $edge black"
done

# --- A fixed size, scaled to the window in its own 2:1 shape: bars above and below.
start_viewer fixed --hd 320x160
sleep 0.6
import -window "$window" PNG24:fixed.png
stop_viewer "--hd 320x160"
[ "$(pixel fixed.png 480 40)" = "0,0,0" ] && [ "$(pixel fixed.png 480 680)" = "0,0,0" ] ||
    fail "--hd 320x160 has no bars above and below"
[ "$(pixel fixed.png 480 360)" != "0,0,0" ] && [ "$(pixel fixed.png 2 130)" != "0,0,0" ] ||
    fail "--hd 320x160 does not fill the window's width"
echo "PASS"
