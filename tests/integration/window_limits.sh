#!/usr/bin/env bash
# Another program resizing the viewer's window far beyond the screen (to the X limit, 32767 x
# 32767, with xdotool): the viewer asks the display for no more than it can have, so the run
# goes on, in the classic picture and in HD (at the window's pixels and at a fixed size): the
# window comes back within the screen, the picture is shown again, keys still fly, and Esc ends
# the run with its rate line, exit status 0 and the recording under its name.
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
screen="$(xdotool getdisplaygeometry)" # "1280 1024"
screen_w="${screen% *}"
screen_h="${screen#* }"

geometry() { xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }'; }
# The share of a window's pixels that are not black, in per cent.
lit() { convert "$1" -colorspace gray -threshold 1% -format '%[fx:int(100*mean)]' info:; }

# name | viewer options
cases=(
    "classic|"
    "classic_nearest|--scaling nearest --scale 2"
    "hd|--hd"
    "hd_fixed|--hd 640x360"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name options <<< "$entry"
    # shellcheck disable=SC2086
    timeout -s KILL 60 "$bin/flyover" --record "$name.script" $options maps > "$name.out.txt" 2> "$name.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $work/maps\$" | head -n 1)" ||
        fail "$name: no window appeared"
    xdotool windowfocus --sync "$window"
    sleep 0.5
    xdotool windowsize "$window" 32767 32767
    sleep 1
    kill -0 "$viewer_pid" 2> /dev/null || fail "$name: the viewer ended when its window was resized"
    size="$(geometry "$window")"
    [ "${size%x*}" -le "$screen_w" ] && [ "${size#*x}" -le "$screen_h" ] ||
        fail "$name: the window stayed at $size on a screen of ${screen_w}x$screen_h"
    place="$(xdotool getwindowgeometry "$window" | awk '/Position:/ { print $2 }')" # "X,Y"
    [ $((${place%,*} + ${size%x*})) -le "$screen_w" ] && [ $((${place#*,} + ${size#*x})) -le "$screen_h" ] ||
        fail "$name: the window of $size at $place is off the screen"
    grep -q "^flyover: the window was made 32767 x 32767, more than the display takes: it is kept at ${size/x/ x }\$" \
        "$name.err.txt" || fail "$name: no word of the window kept at $size"
    # Still flying, and showing it.
    xdotool keydown Up
    sleep 0.6
    xdotool keyup Up
    sleep 0.3
    import -window "$window" PNG24:"$name.png"
    [ "$(lit "$name.png")" -ge 30 ] || fail "$name: the window shows no picture after the resize"
    xdotool keydown Escape
    sleep 0.2
    xdotool keyup Escape
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    grep -q "Frames/Second" "$name.out.txt" || fail "$name: no rate line"
    grep -q "^flyover: [0-9]* frames in" "$name.err.txt" || fail "$name: no measured rate"
    [ -s "$name.script" ] || fail "$name: the recording did not take its name"
    [ -z "$(ls ./*.part 2> /dev/null)" ] || fail "$name: a recording was left as .part"
    grep -q "bytes E0 48" "$name.script" || fail "$name: the keys after the resize were not recorded"
done
echo "PASS"
