#!/usr/bin/env bash
# The SDL2 machine as a person meets it, with real key timing on a virtual X display: its
# options, the pace it keeps (default, --fps N, --fps max), a held key turning the camera by
# the frames it was held, a quick tap that still reaches the program, Alt+Enter kept from the
# program, and a recorded run that flyover-headless replays to the very picture the window
# showed last.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"

skip_without_window_tools "$bin"

work="$(mktemp -d)"
xvfb_pid=""
second_xvfb=""
viewer_pid=""
cleanup() {
    [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    [ -n "$second_xvfb" ] && kill "$second_xvfb" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt "$work"/*.script; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cd "$work"
mkdir maps
python3 "$here/whole_program.py" fixture maps

# --- Refused before any window: one line naming the problem (and the usage line for a bad
# option), exit 2, nothing on stdout. No display is given, so a run that got past its options
# would fail differently.
touch a_file
mkfifo a_fifo
refused=(
    "--fps 0|--fps wants 1 to 1000|usage"
    "--fps 1001|not \"1001\"|usage"
    "--fps fast|not \"fast\"|usage"
    "--scale 0|--scale wants 1 to 12|usage"
    "--scaling blurry|--scaling wants sharp or nearest|usage"
    "--bogus|unknown option \"--bogus\"|usage"
    "maps maps|one folder only|usage"
    "no/such/folder|no folder \"no/such/folder\"|usage"
    "a_file|\"a_file\" is not a folder|usage"
    "--record no/such/dir/run.script maps|cannot create the recording|one line"
    "--record a_fifo maps|it exists and is not a file|one line"
    "--record /dev/full maps|cannot create the recording|one line"
)
for entry in "${refused[@]}"; do
    IFS='|' read -r args want form <<< "$entry"
    status=0
    # shellcheck disable=SC2086
    env -u DISPLAY "$bin/flyover" $args > out.txt 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "flyover $args: exit status $status, expected 2"
    grep -qF -- "$want" err.txt || fail "flyover $args: no \"$want\" in the message"
    [ ! -s out.txt ] || fail "flyover $args: printed on stdout"
    if [ "$form" = usage ]; then
        grep -q "^usage: flyover" err.txt || fail "flyover $args: no usage line"
    else
        [ "$(wc -l < err.txt)" -eq 1 ] || fail "flyover $args: more than one line on stderr"
    fi
done
"$bin/flyover" --help > help.txt || fail "--help failed"
grep -q "^usage: flyover" help.txt && grep -q -- "--fps" help.txt || fail "--help says no usage"
"$bin/flyover" --version | grep -Eq '^flyover [0-9]+\.[0-9]+' || fail "--version"

start_x_display

# Starts the viewer over maps/ with the options given, recording into $1.script; waits for
# its window (whose title names the folder) and takes the keyboard. Sets viewer_pid, window,
# started_at (ns).
start_viewer() {
    local name="$1"
    shift
    started_at=$(date +%s%N)
    timeout -s KILL 60 "$bin/flyover" --record "$name.script" "$@" maps > "$name.out.txt" 2> "$name.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $work/maps\$" | head -n 1)" ||
        fail "no window appeared"
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window"
}
wait_viewer() {
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
}
# The frame in which the run ended: the recording's closing Esc.
last_frame() {
    tail -n 1 "$1.script" | awk '$1 == "at" && $NF == "01" { print $2 }'
}
# Frames a second over the run's life, from the recording (the whole-second clock of the
# rate line is too coarse for a short run).
measured_rate() {
    local frames="$1" ns="$2"
    python3 -c "import sys; print(f'{int(sys.argv[1]) / (int(sys.argv[2]) / 1e9):.1f}')" "$frames" "$ns"
}
within() { python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) <= float(sys.argv[1]) <= float(sys.argv[3]) else 1)" "$@"; }

# --- The pace at the default and at --fps 35, measured in the run: a harmless key (left
# Shift) is pressed, held for 2 s and let go; the recording says in which frames. The rate line
# is checked loosely only: the program's clock counts whole seconds.
frame_of() { awk -v b="$2" '$1 == "at" && $3 == "bytes" && $4 == b { print $2; exit }' "$1.script"; }
for pace in "70|60|75" "35|30|38"; do
    IFS='|' read -r fps low high <<< "$pace"
    if [ "$fps" = 70 ]; then start_viewer "pace$fps"; else start_viewer "pace$fps" --fps "$fps"; fi
    sleep 0.5
    xdotool keydown Shift_L
    pressed_at=$(date +%s%N)
    sleep 2
    xdotool keyup Shift_L
    released_at=$(date +%s%N)
    sleep 0.5
    kill -TERM "$viewer_pid"
    wait_viewer
    [ "$status" -eq 0 ] || fail "--fps $fps: exit status $status after SIGTERM"
    first="$(frame_of "pace$fps" 2A)" last="$(frame_of "pace$fps" AA)"
    [ -n "$first" ] && [ -n "$last" ] || fail "--fps $fps: Shift is not in the recording"
    rate="$(measured_rate $((last - first)) $((released_at - pressed_at)))"
    echo "--fps $fps: $((last - first)) frames in 2 s, $rate a second; the program said $(cat "pace$fps.out.txt")"
    within "$rate" "$low" "$high" || fail "--fps $fps ran at $rate frames a second"
    printed="$(grep -Eo '^[0-9]+\.[0-9]{2}' "pace$fps.out.txt")" || fail "--fps $fps: no rate line"
    within "$printed" "$((low / 2))" "$((high * 2))" || fail "--fps $fps: the program printed $printed"
    # The machine's own measure of the run, to the hundredth of a second, keeps to the pace.
    measured="$(grep -Eo 'frames in [0-9]+\.[0-9]{2} s, [0-9.]+ frames a second \(measured\)$' "pace$fps.err.txt")" ||
        fail "--fps $fps: no measured rate line"
    measured_fps="$(awk '{ print $5 }' <<< "$measured")"
    within "$measured_fps" "$low" "$high" || fail "--fps $fps: measured $measured"
done

# --- Flat out: far above any display's rate.
start_viewer max --fps max
sleep 2
kill -TERM "$viewer_pid"
wait_viewer
printed="$(grep -Eo '^[0-9]+' max.out.txt)" || fail "--fps max: no rate line"
echo "--fps max: $(cat max.out.txt)"
# Well above 1000 on a quiet machine with a Release build; sanitizers and a busy machine slow
# it, so the test only asks for far more than any pace.
[ "$printed" -gt 350 ] || fail "--fps max ran at only $printed frames a second"

# --- Real key timing at the default pace, recorded, then replayed on the headless machine.
start_viewer flight
sleep 0.3
# Left held for a second turns the camera 16 units a frame: about 70 frames.
xdotool keydown Left
sleep 1
xdotool keyup Left
sleep 0.2
# A quick tap of D (press and release sent together) still toggles interlacing.
xdotool key d
sleep 0.2
# A burst: two digits tapped at once, the last one wins the speed.
xdotool key --delay 0 4 5
sleep 0.2
# Up for half a second, then the sky view, left with a tap of A.
xdotool keydown Up
sleep 0.5
xdotool keyup Up
xdotool key grave
sleep 0.4
xdotool key a
# Alt+Enter switches fullscreen and is no key of the program's.
xdotool key alt+Return
sleep 0.3
xdotool key alt+Return
sleep 0.5
import -window "$window" PNG24:window_last.png
xdotool keydown Escape
sleep 0.2
xdotool keyup Escape
wait_viewer
[ "$status" -eq 0 ] || fail "the recorded flight ended with status $status"

# The hold: from the press of the grey Left to its release.
read -r pressed released < <(awk '$1 == "at" && $4 == "E0" && $5 == "4B" && !p { p = $2 }
    $1 == "at" && $4 == "E0" && $5 == "CB" { r = $2 } END { print p, r }' flight.script)
held=$((released - pressed))
echo "Left held 1 s: $held frames, a turn of $((held * 16)) units"
[ "$held" -ge 60 ] && [ "$held" -le 80 ] || fail "Left held for a second lasted $held frames"
# The tap: its press and its release in two frames.
read -r tap_press tap_release < <(awk '$1 == "at" && $3 == "bytes" && $4 == "20" { p = $2 }
    $1 == "at" && $3 == "bytes" && $4 == "A0" { r = $2 } END { print p, r }' flight.script)
[ -n "$tap_press" ] && [ "$tap_release" -gt "$tap_press" ] ||
    fail "the tap of D was not split over two frames ($tap_press, $tap_release)"
# The burst: every byte in the order typed, each release a frame after its press.
burst="$(awk '$1 == "at" && $3 == "bytes" { for (i = 4; i <= NF; ++i) if ($i ~ /^(05|85|06|86)$/) printf "%s@%s ", $i, $2 }' flight.script)"
echo "the burst of 4 and 5: $burst"
python3 - "$burst" <<'PY' || fail "the burst was not recorded in order, releases a frame after presses: $burst"
import sys
events = [tuple(e.split("@")) for e in sys.argv[1].split()]
assert [b for b, _ in events] == ["05", "85", "06", "86"], events
frames = {b: int(f) for b, f in events}
assert frames["85"] > frames["05"] and frames["86"] > frames["06"], frames
PY
# The sky view's wait is recorded as waits, and Enter never reached the program.
grep -q '^at [0-9]* idle bytes 1E$' flight.script || fail "the key that ended the sky view is not recorded as a wait"
# The 0.4 s of the sky view are recorded as about 28 frames' time of waiting.
waits="$(grep -c '^at [0-9]* idle wait$' flight.script)" || true
echo "the sky view's 0.4 s: $waits frames' time of waiting recorded"
[ "$waits" -ge 15 ] && [ "$waits" -le 40 ] || fail "the sky view's wait is recorded as $waits frames"
if grep -Eq ' (1C|9C)( |$)' flight.script; then fail "Alt+Enter reached the program"; fi

# The replay's last frame is the window's last picture.
echo "at $(last_frame flight) shot replay.png" >> flight.script
(cd maps && "$bin/flyover-headless" ../flight.script > /dev/null) || fail "the recording does not replay"
python3 "$here/whole_program.py" window maps/replay.png window_last.png ||
    fail "the replayed last frame is not what the window showed"

# --- The display going away under the window (its client killed, the X server ended), or
# another program destroying the window, ends the run like Esc: status 0, the rate line, and
# one line saying why.
# how | what the viewer says
lost_cases=(
    "windowkill|the display has gone away"
    "windowclose|the window has gone away (another program closed it)"
)
for entry in "${lost_cases[@]}"; do
    IFS='|' read -r how want <<< "$entry"
    start_viewer "$how"
    sleep 1.2
    xdotool "$how" "$window"
    wait_viewer
    [ "$status" -eq 0 ] || fail "$how: the viewer ended with status $status"
    grep -Eq '^[0-9]+\.[0-9]{2} Frames/Second$' "$how.out.txt" || fail "$how: no rate line"
    grep -qF "$want" "$how.err.txt" || fail "$how: no \"$want\""
done
mkdir second_display
(cd second_display && start_x_display && echo "$xvfb_pid" > xvfb.pid)
second_xvfb="$(cat second_display/xvfb.pid)"
DISPLAY=":$(head -n 1 second_display/display.num)" timeout -s KILL 30 "$bin/flyover" maps \
    > gone.out.txt 2> gone.err.txt &
viewer_pid=$!
sleep 1.5
kill "$second_xvfb"
wait_viewer
[ "$status" -eq 0 ] || fail "the X server's end ended the viewer with status $status"
grep -q "the display has gone away" gone.err.txt || fail "no word of the X server's end"

echo "PASS"
