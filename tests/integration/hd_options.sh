#!/usr/bin/env bash
# The HD picture's options on both programs' command lines: every size outside 16x16..7680x4320,
# a bad switch or thread count, and the HD options without --hd are refused before anything
# starts, with one line naming the option and the value (the window's viewer adds its usage
# line, as for its other options), exit status 2 and nothing on stdout; --help names them all.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cd "$work"
python3 "$here/whole_program.py" fixture .
echo "at 1 shot a.png" > run.script

# args|words the message holds
refused=(
    "--hd 15x16|not \"15x16\""
    "--hd 16x15|not \"16x15\""
    "--hd 7681x4320|not \"7681x4320\""
    "--hd 7680x4321|not \"7680x4321\""
    "--hd 0x0|not \"0x0\""
    "--hd=abc|not \"abc\""
    "--hd 1920x|not \"1920x\""
    "--hd=-5x20|not \"-5x20\""
    "--hd 64x32 --threads 0|--threads wants 1 to 64, not \"0\""
    "--hd 64x32 --threads 65|not \"65\""
    "--hd 64x32 --threads many|not \"many\""
    "--hd 64x32 --smooth maybe|--smooth wants on or off, not \"maybe\""
    "--hd 64x32 --fog 1|--fog wants on or off, not \"1\""
    "--smooth off|--smooth needs --hd"
    "--fog on|--fog needs --hd"
    "--threads 4|--threads needs --hd"
)
for entry in "${refused[@]}"; do
    IFS='|' read -r args want <<< "$entry"
    for program in flyover-headless flyover; do
        [ -x "$bin/$program" ] || continue
        status=0
        if [ "$program" = flyover ]; then
            # shellcheck disable=SC2086
            env -u DISPLAY "$bin/flyover" $args . > out.txt 2> err.txt || status=$?
        else
            # shellcheck disable=SC2086
            "$bin/flyover-headless" run.script $args > out.txt 2> err.txt || status=$?
        fi
        [ "$status" -eq 2 ] || fail "$program $args: exit status $status, expected 2"
        grep -qF -- "$want" err.txt || fail "$program $args: no '$want' in the message"
        [ "$(head -n 1 err.txt)" = "$(grep -F -- "$want" err.txt | head -n 1)" ] ||
            fail "$program $args: the first line is not the reason"
        [ ! -s out.txt ] || fail "$program $args: printed on stdout"
        if [ "$program" = flyover-headless ]; then
            [ "$(wc -l < err.txt)" -eq 1 ] || fail "$program $args: more than one line"
        else
            [ "$(wc -l < err.txt)" -eq 2 ] && grep -q "^usage: flyover" err.txt ||
                fail "$program $args: not the reason and the usage line"
        fi
        [ ! -e a.png ] || fail "$program $args: ran anyway"
    done
done

# Options that do nothing together, on each program: refused with one line naming them (the
# window's viewer adds its usage line), exit status 2, before anything is written.
# program|args|words the message holds
mixed=(
    "flyover-headless|--video-fps 30|--video-fps needs --video FILE"
    "flyover-headless|--video-scale 3|--video-scale needs --video FILE"
    "flyover-headless|--hd 64x32 --video v.gif|a GIF shows the classic screen only"
    "flyover-headless|--hd 65x32 --video v.mp4|wants an even width and height, not --hd 65x32"
    "flyover-headless|--hd 64x32 --video v.webm --video-scale 3|--video-scale sizes the classic screen's video only: not with --hd"
    "flyover-headless|--video-scale=1 --video v.mkv --hd=64x32|--video-scale sizes the classic screen's video only: not with --hd"
    "flyover-headless|--smooth on --video v.mp4|--smooth needs --hd"
    "flyover|--hd --scaling nearest|--scaling scales the classic picture only: not with --hd"
    "flyover|--scaling=sharp --hd 640x480|--scaling scales the classic picture only: not with --hd"
    "flyover|--scale 2 --fog off|--fog needs --hd"
)
for entry in "${mixed[@]}"; do
    IFS='|' read -r program args want <<< "$entry"
    [ -x "$bin/$program" ] || continue
    status=0
    if [ "$program" = flyover ]; then
        # shellcheck disable=SC2086
        env -u DISPLAY "$bin/flyover" $args . > out.txt 2> err.txt || status=$?
        lines=2
    else
        # shellcheck disable=SC2086
        "$bin/flyover-headless" run.script $args > out.txt 2> err.txt || status=$?
        lines=1
    fi
    [ "$status" -eq 2 ] || fail "$program $args: exit status $status, expected 2"
    first="$(head -n 1 err.txt)"
    [[ "$first" == "$program: "*"$want"* ]] || fail "$program $args: the first line is not the reason"
    [ "$(wc -l < err.txt)" -eq "$lines" ] || fail "$program $args: not $lines line(s)"
    [ "$lines" -eq 1 ] || grep -q "^usage: flyover" err.txt || fail "$program $args: no usage line"
    [ ! -s out.txt ] || fail "$program $args: printed on stdout"
    [ ! -e a.png ] && [ -z "$(ls v.* 2> /dev/null)" ] || fail "$program $args: left a file"
done
# The same options apart are taken.
"$bin/flyover-headless" run.script --video v.mp4 --video-scale 1 2> err.txt || fail "--video-scale alone: $(cat err.txt)"
"$bin/flyover-headless" run.script --hd 64x32 --video v.mkv 2> err.txt || fail "--hd with an .mkv: $(cat err.txt)"
rm -f v.mp4 v.mkv a.png

# --help names every HD option, on both programs.
for program in flyover-headless flyover; do
    [ -x "$bin/$program" ] || continue
    "$bin/$program" --help > help.txt || fail "$program --help"
    for option in --hd --smooth --fog --threads; do
        grep -q -- "$option" help.txt || fail "$program --help does not name $option"
    done
done
echo "PASS"
