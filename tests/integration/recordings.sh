#!/usr/bin/env bash
# Recordings of the window (flyover --record FILE) under faults: nothing that was there before a
# run is changed until the run has recorded it whole, a name that is the landscape's own file is
# refused, a run killed or stopped by a full disk leaves a recording that replays up to its last
# whole line, an odd folder name does not break the header, and the launcher takes a relative
# name where the user stands. Each case builds its fixture and checks the status, the message and
# every file that was there before.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"
skip_without_window_tools "$bin"

work="$(mktemp -d)"
xvfb_pid=""
viewer_pid=""
mounts=()
cleanup() {
    [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    for m in "${mounts[@]}"; do umount "$m" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
cd "$work"
mkdir maps
python3 "$here/whole_program.py" fixture maps
headless="$bin/flyover-headless"

# Every entry under a folder with its content (files), kind and target (anything else).
snapshot() {
    (cd "$1" && find . -mindepth 1 -not -name '*.txt' \( \( -type f -exec md5sum {} + \) -o -printf '%p %y %l\n' \) | sort)
}
parts() { find "$(cd "$1" && pwd)" -name '*.part' | sort; }

# === Refused before anything is created: exit 2, one line, nothing changed. ==================
# No display is given: a run that got past the check would fail otherwise.
ln -s maps/SKY.PCX sky.script
ln maps/ALTITUDE.PCX heights.script
# label | folder to run in | arguments | message
refused=(
    "the height map, from inside the folder|maps|--record ALTITUDE.PCX|\"ALTITUDE.PCX\" (it is a file of the landscape)"
    "the colour map, through DIR|.|--record maps/COLOR.PCX maps|it is a file of the landscape"
    "a link to the sky|.|--record sky.script maps|it is a file of the landscape"
    "a hard link of the height map|.|--record heights.script maps|it is a file of the landscape"
    "a folder|.|--record maps maps|it exists and is not a file"
)
for entry in "${refused[@]}"; do
    IFS='|' read -r label folder args want <<< "$entry"
    before="$(snapshot .)"
    status=0
    # shellcheck disable=SC2086
    (cd "$folder" && env -u DISPLAY "$bin/flyover" $args > "$work/out.txt" 2> "$work/err.txt") || status=$?
    [ "$status" -eq 2 ] || fail "record onto $label: exit status $status, expected 2"
    grep -qF -- "$want" err.txt || fail "record onto $label: said [$(cat err.txt)]"
    [ "$(wc -l < err.txt)" -eq 1 ] || fail "record onto $label: more than one line"
    [ "$before" == "$(snapshot .)" ] || fail "record onto $label: files changed: $(diff <(echo "$before") <(snapshot .) | tr "\n" " ")"
done

# === A run that fails before its first frame changes nothing. ===============================
echo "an old recording" > old.script
mkdir empty
# label | folder | status (no display is given: the first run fails for the want of one)
failed_runs=(
    "no display|maps|2"
    "no landscape|empty|1"
)
for entry in "${failed_runs[@]}"; do
    IFS='|' read -r label folder want_status <<< "$entry"
    before="$(snapshot .)"
    status=0
    env -u DISPLAY SDL_VIDEODRIVER=x11 "$bin/flyover" --record old.script "$folder" \
        > out.txt 2> err.txt || status=$?
    [ "$status" -eq "$want_status" ] || fail "$label: exit status $status, expected $want_status"
    rm -f out.txt err.txt
    [ "$before" == "$(snapshot .)" ] || fail "$label: files changed"
done

# === Runs on a display. ======================================================================
start_x_display

# Starts the viewer with the arguments given, its output into $1.out.txt and $1.err.txt, and
# waits for its window over the folder $2.
start_viewer() {
    local name="$1" folder="$2"
    shift 2
    # (No timeout wrapper: the signals are for the viewer itself; the clean-up ends it.)
    "$@" > "$name.out.txt" 2> "$name.err.txt" &
    viewer_pid=$!
    window="$(timeout 20 xdotool search --sync --name "^flyover - $folder\$" | head -n 1)" ||
        fail "$name: no window appeared"
    xdotool windowfocus --sync "$window" 2> /dev/null || true
}
# Waits until the recording $1 is under way (its .part beside it): the viewer then takes
# signals as Esc.
wait_for_part() {
    local _
    for _ in $(seq 200); do
        [ -n "$(find "$(dirname "$1")" -maxdepth 1 -name "$(basename "$1").*.part")" ] && return 0
        sleep 0.05
    done
    fail "the recording $1 is not under way"
}
stop_viewer() {
    kill "-$1" "$viewer_pid"
    status=0
    wait "$viewer_pid" 2> /dev/null || status=$?
    viewer_pid=""
}
# A few keys the recording must hold.
fly_a_little() {
    xdotool keydown Up
    sleep 0.3
    xdotool keyup Up keydown Left
    sleep 0.3
    xdotool keyup Left
    sleep 0.2
}
# Whether the file ends in a line end.
ends_in_a_line() { [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" == 0a ]; }
# Whether flyover-headless replays the recording $1 over maps/ without a word of refusal.
replays() {
    (cd maps && "$headless" "$1" > /dev/null 2> "$work/replay.err.txt")
}

# A run ended as Esc ends it replaces the old recording, which then replays.
echo "an old recording" > old.script
start_viewer term "$work/maps" "$bin/flyover" --record old.script maps
wait_for_part old.script
fly_a_little
stop_viewer TERM
[ "$status" -eq 0 ] || fail "ended by SIGTERM: exit status $status"
head -n 1 old.script | grep -q "^# flyover run recorded" || fail "ended by SIGTERM: old.script not replaced"
grep -q "^at [0-9]* bytes E0 48" old.script || fail "ended by SIGTERM: Up is not in the recording"
[ -z "$(parts .)" ] || fail "ended by SIGTERM: left $(parts .)"
replays "$work/old.script" || fail "ended by SIGTERM: the recording does not replay"

# A run killed in the middle: the old recording stays, what was recorded so far is in the
# .part file beside it, ends in a whole line and replays.
echo "an old recording" > old.script
start_viewer killed "$work/maps" "$bin/flyover" --record old.script maps
wait_for_part old.script
fly_a_little
stop_viewer KILL
[ "$(cat old.script)" == "an old recording" ] || fail "killed: old.script was changed"
part="$(parts .)"
if [ "$(echo "$part" | wc -w)" -ne 1 ]; then
    fail "killed: not one .part file but [$part]"
else
    ends_in_a_line "$part" || fail "killed: the recording ends inside a line"
    grep -q "^at [0-9]* bytes E0 48" "$part" || fail "killed: Up is not in the recording"
    replays "$part" || fail "killed: the recording does not replay [$(cat replay.err.txt)]"
    rm -f "$part"
fi

# A full disk in the middle of the run: one message naming what was kept, exit status 3, the
# old recording as it was, the kept part whole lines that replay.
if [ "$(id -u)" -eq 0 ] && mkdir small && mount -t tmpfs -o size=64k tmpfs small 2> /dev/null; then
    mounts+=("$work/small")
    echo "an old recording" > small/old.script
    # Everything but one page of the disk taken.
    dd if=/dev/zero of=small/filler bs=4096 2> /dev/null || true
    truncate -s "-4096" small/filler
    before="$(snapshot small)"
    start_viewer full "$work/maps" "$bin/flyover" --record small/old.script maps
    wait_for_part small/old.script
    # The sky view's wait adds a line a frame: a page is full within seconds.
    xdotool keydown grave
    sleep 0.2
    xdotool keyup grave
    for _ in $(seq 100); do grep -q "cannot write" full.err.txt && break; sleep 0.1; done
    stop_viewer TERM
    [ "$status" -eq 3 ] || fail "full disk: exit status $status, expected 3"
    grep -q "cannot write the recording \"small/old.script\" (No space left on device)" full.err.txt ||
        fail "full disk: said [$(cat full.err.txt)]"
    part="$(parts small)"
    grep -qF "what was recorded is in \"$part\"" full.err.txt || fail "full disk: the kept part is not named"
    after="$(snapshot small)"
    [ "$(grep -v '\.part$' <<< "$after")" == "$before" ] || fail "full disk: files changed"
    if [ -n "$part" ]; then
        ends_in_a_line "$part" || fail "full disk: the recording ends inside a line"
        replays "$part" || fail "full disk: the recording does not replay [$(cat replay.err.txt)]"
    fi
else
    skip "recording onto a full disk: mounting a small tmpfs needs root"
fi

# A folder whose name holds a line end and a tab: the header stays one comment line.
odd="$work/line"$'\n'"end"$'\t'"tab"
cp -r maps "$odd"
start_viewer odd "$odd" "$bin/flyover" --record odd.script "$odd"
wait_for_part odd.script
fly_a_little
stop_viewer TERM
[ "$status" -eq 0 ] || fail "odd folder name: exit status $status"
[ "$(grep -c '^#' odd.script)" -eq 2 ] && grep -qF 'line\nend\ttab' odd.script ||
    fail "odd folder name: the header is [$(head -n 3 odd.script)]"
replays "$work/odd.script" || fail "odd folder name: the recording does not replay [$(cat replay.err.txt)]"

# The launcher starts the viewer in the data folder: a relative name is still taken where the
# user stands, and the data folder gets nothing.
launcher="$bin/../packaging/flyover-desktop"
if [ -f "$launcher" ]; then
    mkdir -p tools data/flyover stand
    cp "$launcher" tools/flyover-desktop
    ln -s "$bin/flyover" tools/flyover
    cp -r maps data/flyover/alpine
    before="$(snapshot data)"
    (cd stand && XDG_DATA_HOME="$work/data" exec sh "$work/tools/flyover-desktop" --record run.script) \
        > launcher.out.txt 2> launcher.err.txt &
    viewer_pid=$!
    timeout 20 xdotool search --sync --name "^flyover - $work/data/flyover/alpine\$" > /dev/null ||
        fail "launcher: no window appeared"
    wait_for_part stand/run.script
    stop_viewer TERM
    [ "$status" -eq 0 ] || fail "launcher: exit status $status"
    [ -f stand/run.script ] || fail "launcher: no recording where the user stands"
    [ "$before" == "$(snapshot data)" ] || fail "launcher: the data folder changed"
    (cd stand && XDG_DATA_HOME="$work/data" sh "$work/tools/flyover-desktop" --record=../data/flyover/alpine/SKY.PCX) \
        > /dev/null 2> launcher.err.txt && fail "launcher: --record=FILE onto the sky was taken"
    grep -q "it is a file of the landscape" launcher.err.txt ||
        fail "launcher: --record=FILE onto the sky said [$(cat launcher.err.txt)]"
else
    skip "the launcher: $launcher was not made"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
