#!/usr/bin/env bash
# The SDL2 machine for real, on a virtual X display: the window appears, shows the same
# picture as the headless machine (scaled to 4:3), reacts to an arrow key, and Esc ends the
# run with exit status 0, the rate line and the machine's measured rate. SIGTERM ends a run the
# same way. A window larger than the screen is fitted to it.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"

skip_without_window_tools "$bin"

begin_window_test
python3 "$here/whole_program.py" fixture .

# What the window must show before any key: the headless machine's first frame; and the sky
# view, which the headless machine shows while it waits for the next key.
echo "at 1 shot headless.png" > first.script
"$bin/flyover-headless" first.script > /dev/null
printf 'at 1 press Grave\nat 2 shot headless_sky.png\n' > sky.script
"$bin/flyover-headless" sky.script > /dev/null

# A display of our own: Xvfb picks a free number and tells it through a file descriptor.
start_x_display

# Starts the viewer and waits for its window; sets viewer_pid and window.
start_viewer() {
    timeout -s KILL 60 "$bin/flyover" > "$1.out.txt" 2> "$1.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $work\$" | head -n 1)" ||
        fail "no window appeared"
    [ -n "$window" ] || fail "no window appeared"
}

# Waits for the viewer to end; sets status.
wait_viewer() {
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
}

rate_line='[0-9]+\.[0-9]{2} Frames/Second'

# 1. Picture, keys, Esc.
start=$(date +%s%N)
start_viewer run
geometry="$(xdotool getwindowgeometry "$window" | grep Geometry)"
[[ "$geometry" == *960x720* ]] || fail "window is not 960 x 720: $geometry"
# The first refreshes may take a moment on a loaded machine: look again for up to 10 s.
shown=0
for _ in $(seq 20); do
    sleep 0.5
    import -window "$window" PNG24:window_start.png
    if python3 "$here/whole_program.py" window headless.png window_start.png > compare.txt; then
        shown=1
        break
    fi
done
cat compare.txt
[ "$shown" -eq 1 ] || fail "the window does not show the headless picture"

# Holding Left turns the view 16 units a frame, a whole turn in 128 frames: of a few pictures
# taken while it is down, at least one shows another heading than the start.
# Takes up to three pictures 0.2 s apart while keys are down; succeeds when one of them
# differs from the picture $1.
changes_from() {
    local i
    for i in 1 2 3; do
        sleep 0.2
        import -window "$window" PNG24:moving_$i.png
        python3 "$here/whole_program.py" differ "$1" moving_$i.png > /dev/null && return 0
    done
    return 1
}
xdotool windowfocus --sync "$window"

# The grave accent opens the sky view; the window goes on showing it while the program waits.
xdotool keydown grave
sleep 0.2
xdotool keyup grave
sleep 0.5
import -window "$window" PNG24:window_sky.png
python3 "$here/whole_program.py" window headless_sky.png window_sky.png ||
    fail "the window does not show the sky view"

# Left ends the wait, and while it is held the view turns.
xdotool keydown Left
changes_from window_start.png || fail "the picture did not change while Left was held"
xdotool keyup Left

# A key held when the window loses the keyboard is released: while Up and Right are held the
# camera moves every frame; once another window has the focus, the picture stands still.
if command -v xlogo > /dev/null; then
    xlogo -geometry 100x100+1100+10 &
    other_pid=$!
    other="$(timeout 20 xdotool search --sync --name '^xlogo$' | head -n 1)" ||
        fail "the second window did not appear"
    xdotool windowfocus --sync "$window"
    xdotool keydown Up keydown Right
    sleep 0.2
    import -window "$window" PNG24:flying.png
    changes_from flying.png || fail "the camera did not move while Up and Right were held"
    xdotool windowfocus --sync "$other"
    sleep 0.3
    import -window "$window" PNG24:unfocused_1.png
    sleep 0.3
    import -window "$window" PNG24:unfocused_2.png
    xdotool keyup Up keyup Right
    if python3 "$here/whole_program.py" differ unfocused_1.png unfocused_2.png; then
        fail "keys stayed down after the window lost the keyboard"
    fi
    kill "$other_pid" 2> /dev/null || true
    xdotool windowfocus --sync "$window"
else
    echo "NOTE: xlogo (x11-apps) is not installed: focus loss not checked"
fi

# The run lasts more than a second, so the rate line is printed.
while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1500 ]; do sleep 0.1; done
# Esc is held for a moment: a press and release within one frame would not be seen.
xdotool keydown Escape
sleep 0.3
xdotool keyup Escape
wait_viewer
[ "$status" -eq 0 ] || fail "flyover exited with $status after Esc"
grep -Eqx "$rate_line" run.out.txt || fail "no rate line after Esc"
[ "$(wc -l < run.out.txt)" -eq 1 ] || fail "more than the rate line on standard output"
# The machine's own measure of the run, on stderr: frames, seconds to the hundredth, the rate.
grep -Eqx 'flyover: [0-9]+ frames in [0-9]+\.[0-9]{2} s, [0-9]+\.[0-9] frames a second \(measured\)' run.err.txt ||
    fail "no measured rate line after Esc"

# 2. SIGTERM acts as a press of Esc.
start_viewer term
sleep 1.5
kill -TERM "$viewer_pid"
wait_viewer
[ "$status" -eq 0 ] || fail "flyover exited with $status after SIGTERM"
grep -Eqx "$rate_line" term.out.txt || fail "no rate line after SIGTERM"

# 3. A window asked for larger than the screen (1280 x 1024) opens at the largest whole scale
# that fits, and says so.
timeout -s KILL 60 "$bin/flyover" --scale 12 > big.out.txt 2> big.err.txt &
viewer_pid=$!
window="$(timeout 20 xdotool search --sync --name "^flyover - $work\$" | head -n 1)" ||
    fail "--scale 12: no window appeared"
geometry="$(xdotool getwindowgeometry "$window" | grep Geometry)"
kill -TERM "$viewer_pid"
wait_viewer
[[ "$geometry" == *1280x960* ]] || fail "--scale 12: the window is not 1280 x 960: $geometry"
grep -qF "a window of 3840 x 2880 does not fit the screen's usable 1280 x 1024: it opens at 1280 x 960 (--scale 4)" big.err.txt ||
    fail "--scale 12: no word of the fitted window"

echo "PASS"
