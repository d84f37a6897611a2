#!/usr/bin/env bash
# A whole flight on the headless machine: fly, turn, climb, bank, change every setting, toggle
# interlacing, open and leave the sky view, quit. Every shot must show exactly the screen that
# the model in whole_program.py works out from the system's rules for the fixture map.
set -euo pipefail
bin="$(cd "$1" && pwd)"
program="${2:-flyover-headless}" # or a copy pinned to one vector level (exit 77: not run here)
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/whole_program.py" fixture .

cat > flight.script <<'SCRIPT'
# The default view, then two frames of Up at speed 3.
at 1 shot default.png
at 1 press Up
at 3 release Up
at 3 shot flown.png
# Turn left for one frame, speed 5, one frame forward on keypad 8, climb, bank left.
at 3 press Left
at 4 release Left
at 4 press 5
at 5 release 5
at 5 press Kp8
at 6 release Kp8
at 6 press KpPlus
at 7 release KpPlus
at 7 press A
at 8 release A
at 8 shot banked.png
# Every setting once up: interlacing off, field of view, flatness, ray length, horizon.
at 8 press D
at 9 release D
at 9 press RightBracket
at 10 release RightBracket
at 10 press Apostrophe
at 11 release Apostrophe
at 11 press Equals
at 12 release Equals
at 12 press PageDown
at 13 release PageDown
at 13 shot settings_up.png
# Strafe both ways, back, bank right, every setting down again, sink, turn right.
at 13 press Comma
at 14 release Comma
at 14 press Period
at 15 release Period
at 15 press Down
at 16 release Down
at 16 press S
at 17 release S
at 17 press Semicolon
at 18 release Semicolon
at 18 press Minus
at 19 release Minus
at 19 press LeftBracket
at 20 release LeftBracket
at 20 press PageUp
at 21 release PageUp
at 21 press KpMinus
at 22 release KpMinus
at 22 press Right
at 23 release Right
at 23 press D
at 24 release D
at 24 shot settings_down.png
# A character pressed and released within one frame does nothing.
at 24 press 1
at 24 release 1
# The sky view: a release and Shift do not end it, the Up arrow does and the flight goes on.
at 25 press Grave
at 26 release Grave
at 26 shot sky_view.png
at 27 press LShift
at 28 release LShift
at 28 press Up
at 29 shot after_sky.png
at 29 release Up
at 30 shot last.png
at 30 press Esc
SCRIPT

status=0
"$bin/$program" flight.script > out.txt 2> err.txt || status=$?
if [ "$status" -eq 77 ]; then cat out.txt; exit 77; fi
if [ "$status" -ne 0 ]; then
    echo "FAIL: flyover-headless exited with $status"; cat out.txt err.txt; exit 1
fi
# Nothing on stderr but the machine's measured rate line.
grep -qx 'flyover-headless: [0-9]* frames in [0-9]*\.[0-9][0-9] s, [0-9.]* frames a second (measured)' err.txt ||
    { echo "FAIL: no measured rate line:"; cat err.txt; exit 1; }
if grep -qv ' (measured)$' err.txt; then echo "FAIL: unexpected messages:"; cat err.txt; exit 1; fi
# The run takes well under a second, so there may be no rate line; if there is, it is the only line.
if [ -s out.txt ] && { ! grep -Eqx '[0-9]+\.[0-9]{2} Frames/Second' out.txt || [ "$(wc -l < out.txt)" -ne 1 ]; }; then
    echo "FAIL: unexpected output:"; cat out.txt; exit 1
fi
for shot in default flown banked settings_up settings_down sky_view after_sky last; do
    [ -f "$shot.png" ] || { echo "FAIL: $shot.png was not written"; exit 1; }
done
# Around the window: palette index 0 from the mode switch until the sky view, its picture after.
for shot in default flown banked settings_up settings_down; do
    python3 "$here/whole_program.py" outside "$shot.png" zero
done
for shot in sky_view after_sky last; do
    python3 "$here/whole_program.py" outside "$shot.png" sky
done
python3 "$here/whole_program.py" predict . flight.script
echo "PASS"
