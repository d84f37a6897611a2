#!/usr/bin/env bash
# Esc pressed and held while the first frame is drawn: the run ends after exactly one frame,
# with exit status 0; the shot of frame 1 shows the default view, frame 2 never comes.
set -euo pipefail
bin="$(cd "$1" && pwd)"
program="${2:-flyover-headless}" # or a copy pinned to one vector level (exit 77: not run here)
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/whole_program.py" fixture .

cat > esc.script <<'SCRIPT'
at 1 press Esc
at 1 shot one.png
at 2 shot two.png
SCRIPT
status=0
"$bin/$program" esc.script > out.txt 2> err.txt || status=$?
if [ "$status" -eq 77 ]; then cat out.txt; exit 77; fi
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; cat out.txt err.txt; exit 1; }
[ -f one.png ] || { echo "FAIL: the shot of frame 1 is missing"; exit 1; }
[ ! -e two.png ] || { echo "FAIL: a second frame was presented"; exit 1; }
python3 "$here/whole_program.py" predict . esc.script
echo "PASS"
