#!/usr/bin/env bash
# Runs that end before the first frame: missing images (exit 1, one message per file, no shot,
# no window), no display for the viewer (exit 2), scripts that flyover-headless refuses
# (exit 2, naming the line, before anything starts); and a shot that cannot be written, which
# is reported while the run goes on and makes its end a failure (exit 3).
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
python3 "$here/whole_program.py" fixture "$work/maps"
have_viewer=0
[ -x "$bin/flyover" ] && have_viewer=1

# Runs "$@" in folder $1 (the rest is the command); sets status, out, err.
run_in() {
    local folder="$1"
    shift
    status=0
    (cd "$folder" && "$@" > out.txt 2> err.txt) || status=$?
    out="$(cat "$folder/out.txt")"
    err="$(cat "$folder/err.txt")"
    rm -f "$folder/out.txt" "$folder/err.txt"
}

# --- Missing images: which files are missing -> the lines on standard output.
missing_cases=(
    "SKY.PCX"
    "COLOR.PCX"
    "ALTITUDE.PCX COLOR.PCX"
    "SKY.PCX ALTITUDE.PCX COLOR.PCX"
)
for missing in "${missing_cases[@]}"; do
    dir="$work/missing"
    rm -rf "$dir" && mkdir "$dir"
    expected=""
    for name in SKY.PCX ALTITUDE.PCX COLOR.PCX; do
        if [[ " $missing " == *" $name "* ]]; then
            expected+="Unable to read file \"$name\""$'\n'
        else
            cp "$work/maps/$name" "$dir/"
        fi
    done
    expected="${expected%$'\n'}"
    echo "at 1 shot shot.png" > "$dir/run.script"
    run_in "$dir" "$bin/flyover-headless" run.script
    [ "$status" -eq 1 ] || fail "missing $missing: exit status $status, expected 1"
    [ "$out" == "$expected" ] || fail "missing $missing: printed [$out], expected [$expected]"
    [ ! -e "$dir/shot.png" ] || fail "missing $missing: a frame was shown"
    # After the program's own messages, the machine's one line: where it looked, how to make one.
    check_hint() {
        [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == *"$dir"* ]] &&
            [[ "$err" == *flyover-mapgen* ]] || fail "$1, missing $missing: said [$err]"
    }
    check_hint headless
    if [ "$have_viewer" -eq 1 ]; then
        # No display at all: the viewer must end with its messages before it opens a window.
        run_in "$dir" env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin/flyover"
        [ "$status" -eq 1 ] || fail "viewer, missing $missing: exit status $status, expected 1"
        [ "$out" == "$expected" ] || fail "viewer, missing $missing: printed [$out]"
        check_hint viewer
    fi
done

# --- The viewer without a display: a clear message and exit status 2.
if [ "$have_viewer" -eq 1 ]; then
    run_in "$work/maps" env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin/flyover"
    [ "$status" -eq 2 ] || fail "viewer without display: exit status $status, expected 2"
    [[ "$err" == *"window"* ]] || fail "viewer without display: said [$err]"
    [ -z "$out" ] || fail "viewer without display: printed [$out]"
fi

# --- Scripts refused before start-up: script text -> the line number named.
# Run in an empty folder: a script that got past the check would print "Unable to read file".
script_cases=(
    "2|at 1 shot a.png
at 2 fly Up"
    "1|at 1 press Nokey"
    "3|# comment

at 0 press Up"
    "1|at x press Up"
    "1|at 99999999999 press Up"
    "2|at 1 press Up
at 2 shot"
    "1|at 1 bytes"
    "1|at 1 bytes 1G"
    "1|at 1 bytes 100"
    "1|press Up"
    "1|at 1"
    "1|at 1 press"
    "1|at 1 press Up Down"
    "4|at 1 press Up   # fine
at 2 release Up
	at 3 bytes e0 48
at 4 press Upp"
    "2|at 1 shot a.png
at 2 shot x.jpg"
    "1|at 1 shot view"
)
empty="$work/empty"
mkdir "$empty"
for case in "${script_cases[@]}"; do
    line="${case%%|*}"
    printf '%s\n' "${case#*|}" > "$empty/bad.script"
    run_in "$empty" "$bin/flyover-headless" bad.script
    label="script [$(head -c 40 "$empty/bad.script" | tr '\n\t' '/ ')]"
    [ "$status" -eq 2 ] || fail "$label: exit status $status, expected 2"
    [[ "$err" == *"line $line:"* ]] || fail "$label: message [$err] does not name line $line"
    [ -z "$out" ] || fail "$label: the program started: [$out]"
done

# --- The command line of flyover-headless.
run_in "$empty" "$bin/flyover-headless"
[ "$status" -eq 2 ] && [[ "$err" == *usage* ]] || fail "no script: status $status, said [$err]"
run_in "$empty" "$bin/flyover-headless" a.script b.script
[ "$status" -eq 2 ] && [[ "$err" == *usage* ]] || fail "two scripts: status $status, said [$err]"
run_in "$empty" "$bin/flyover-headless" no-such.script
[ "$status" -eq 2 ] && [[ "$err" == *no-such.script* ]] ||
    fail "missing script: status $status, said [$err]"
[ -z "$out" ] || fail "missing script: the program started: [$out]"

# --- A shot that cannot be written is reported, the run goes on and ends with status 3.
printf 'at 1 shot no/such/folder/a.png\nat 1 shot b.png\n' > "$work/maps/shots.script"
run_in "$work/maps" "$bin/flyover-headless" shots.script
[ "$status" -eq 3 ] || fail "unwritable shot: exit status $status, expected 3"
[[ "$err" == *no/such/folder/a.png* ]] || fail "unwritable shot: said [$err]"
[ -f "$work/maps/b.png" ] || fail "unwritable shot: the next shot was not written"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
