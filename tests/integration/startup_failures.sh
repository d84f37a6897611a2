#!/usr/bin/env bash
# Runs that end before the first frame: missing images (exit 1, one message per file, no shot,
# no window), no display for the viewer (exit 2), scripts that flyover-headless refuses
# (exit 2, naming the line, before anything starts), scripts that are not files or too large,
# and runs that would write over their own script or landscape (exit 2, one line, nothing
# changed); and a shot that cannot be written, which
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
    # Nothing of the desktop's at all (a shell over ssh, a service), and no driver named: only
    # the viewer's own line, none of the libraries' before it.
    run_in "$work/maps" env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR \
        -u SDL_VIDEODRIVER "$bin/flyover"
    [ "$status" -eq 2 ] || fail "viewer without a desktop: exit status $status, expected 2"
    [ "$err" == "flyover: no window can be opened (no display)" ] ||
        fail "viewer without a desktop: said [$err]"
    [ -z "$out" ] || fail "viewer without a desktop: printed [$out]"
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

# Every entry under a folder with its content (files), kind and target (anything else).
snapshot() {
    (cd "$1" && find . -mindepth 1 \( -type f -exec md5sum {} + \) -o -printf '%p %y %l\n' | sort)
}

# --- Scripts that are not regular files or too large: refused at once (no waiting on a FIFO,
# no endless read of a device), one line, exit 2. Standard input is "-", bounded the same way.
# label | set-up in the folder | script argument | standard input | message
script_file_cases=(
    "a FIFO|mkfifo s.fifo|s.fifo|/dev/null|\"s.fifo\" (it is not a regular file)"
    "a device|:|/dev/zero|/dev/null|\"/dev/zero\" (it is not a regular file)"
    "a folder|mkdir d.script|d.script|/dev/null|(it is a folder)"
    "larger than 64 MiB|truncate -s 65M big.script|big.script|/dev/null|larger than 64 MiB"
    "larger than 64 MiB on standard input|:|-|/dev/zero|\"standard input\" (it is larger than 64 MiB"
)
for case in "${script_file_cases[@]}"; do
    IFS='|' read -r label setup argument input want <<< "$case"
    dir="$work/scripts"
    rm -rf "$dir" && mkdir "$dir"
    (cd "$dir" && eval "$setup")
    run_in "$dir" timeout 20 "$bin/flyover-headless" "$argument" < "$input"
    [ "$status" -eq 2 ] || fail "script $label: exit status $status, expected 2"
    [[ "$err" == *"$want"* ]] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] ||
        fail "script $label: said [$err]"
    [ -z "$out" ] || fail "script $label: the program started: [$out]"
done
printf 'at 2 shot piped.png\n' | (cd "$work/maps" && "$bin/flyover-headless" - > /dev/null 2>&1) ||
    fail "a script on standard input was not run"
[ -f "$work/maps/piped.png" ] || fail "a script on standard input: no shot"

# --- What the run would write over what it reads (its script, its landscape): refused before
# anything is written, one line, exit 2.
# label | set-up in a copy of the landscape | arguments | message
input_cases=(
    "the video is the script|printf 'at 2 press Up\\n' > S.mp4|S.mp4 --video S.mp4|the video \"S.mp4\" is the script itself"
    "a shot is the script|printf 'at 1 shot s.png\\n' > s.png|s.png|line 1: the shot \"s.png\" is the script itself"
    "a shot is a link to the script|ln -s run.script l.png; printf 'at 1 press Up\\nat 2 shot l.png\\n' > run.script|run.script|line 2: the shot \"l.png\" is the script itself"
    "a shot is a hard link of the height map|ln ALTITUDE.PCX alt.png; printf 'at 1 shot alt.png\\n' > run.script|run.script|is the landscape's ALTITUDE.PCX"
    "the video is a link to the sky|ln -s SKY.PCX sky.mp4; printf 'at 1 press Up\\n' > run.script|run.script --video sky.mp4|the video \"sky.mp4\" is the landscape's SKY.PCX"
    "a shot is the video|echo old > v.mp4; ln -s v.mp4 v.png; printf 'at 1 shot v.png\\n' > run.script|run.script --video v.mp4|the shot \"v.png\" is the video"
)
for case in "${input_cases[@]}"; do
    IFS='|' read -r label setup args want <<< "$case"
    dir="$work/inputs"
    rm -rf "$dir" && cp -r "$work/maps" "$dir"
    (cd "$dir" && eval "$setup")
    before="$(snapshot "$dir")"
    # shellcheck disable=SC2086
    run_in "$dir" "$bin/flyover-headless" $args
    [ "$status" -eq 2 ] || fail "$label: exit status $status, expected 2"
    [[ "$err" == *"$want"* ]] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$label: said [$err]"
    [ "$before" == "$(snapshot "$dir")" ] || fail "$label: files changed"
done

# --- A shot that cannot be written is reported, the run goes on and ends with status 3.
printf 'at 1 shot no/such/folder/a.png\nat 1 shot b.png\n' > "$work/maps/shots.script"
run_in "$work/maps" "$bin/flyover-headless" shots.script
[ "$status" -eq 3 ] || fail "unwritable shot: exit status $status, expected 3"
[[ "$err" == *no/such/folder/a.png* ]] || fail "unwritable shot: said [$err]"
[ -f "$work/maps/b.png" ] || fail "unwritable shot: the next shot was not written"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
