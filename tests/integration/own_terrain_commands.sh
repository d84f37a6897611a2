#!/usr/bin/env bash
# The commands for your own terrain, exactly as docs/landscapes.md writes them (each fenced
# block after a line "<!-- own terrain: ..."), run one block after the other from the top
# folder of a scratch copy of the source tree in which only ./run.sh's build has run: its
# build/bin/ holds the programs run.sh builds (scripts/run_options.sh) and no other, taken
# from this build. Every block must succeed; the viewers they start get their window on a
# virtual display and Esc, and must end with the rate line; the landscapes must be there
# afterwards and nothing may be left in the top folder outside maps/.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"
skip_without_window_tools "$bin"

work="$(mktemp -d)"
xvfb_pid=""
watcher_pid=""
cleanup() {
    [ -n "$watcher_pid" ] && kill "$watcher_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

# The scratch tree: the sources without build folders, landscapes or the repository itself.
mkdir tree
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./maps --exclude=node_modules -cf - . |
    tar -C tree -xf -
# shellcheck source=../../scripts/run_options.sh
source tree/scripts/run_options.sh
mkdir -p tree/build/bin
for program in "${run_programs[@]}"; do
    [ -x "$bin/$program" ] || { echo "SKIP: $bin/$program was not built"; exit 0; }
    ln -s "$bin/$program" "tree/build/bin/$program"
done
top_before="$(ls -A tree)"

# The viewer's windows: each one that appears gets Esc after three seconds (a run shorter than
# a second prints no rate line).
start_x_display
(
    while true; do
        for window in $(xdotool search --name '^flyover - ' 2> /dev/null); do
            sleep 3
            xdotool windowfocus --sync "$window" key Escape 2> /dev/null || true
        done
        sleep 0.3
    done
) &
watcher_pid=$!

blocks="$(awk '
    index($0, "<!-- own terrain: ") == 1 { found = 1; next }
    found && /^```/ { if (inside) { found = 0; inside = 0; print "\x1e"; next } inside = 1; next }
    inside { print }' tree/docs/landscapes.md)"
count=0
viewers=0
while IFS= read -r -d $'\x1e' block; do
    block="${block#$'\n'}"
    [ -n "$block" ] || continue
    count=$((count + 1))
    viewers=$((viewers + $(grep -c '^build/bin/flyover ' <<< "$block" || true)))
    echo "== block $count:"
    echo "$block"
    if ! (cd tree && timeout 120 bash -euo pipefail -c "$block") > "out$count.txt" 2> "err$count.txt"; then
        fail "block $count failed: $(tail -n 5 "err$count.txt")"
    fi
    # Each viewer flew: its rate line on stdout, or the machine's measure of the run on stderr
    # (a loaded machine may start the flight late enough for the rate line's whole seconds to
    # count none).
    rates="$(grep -cE '^[0-9]+\.[0-9]{2} Frames/Second$' "out$count.txt" || true)"
    measured="$(grep -cE '^flyover: [1-9][0-9]* frames? in ' "err$count.txt" || true)"
    block_viewers="$(grep -c '^build/bin/flyover ' <<< "$block" || true)"
    [ "$rates" -eq "$block_viewers" ] || [ "$measured" -eq "$block_viewers" ] ||
        fail "block $count: its viewers did not fly: $(cat "out$count.txt" "err$count.txt")"
done <<< "$blocks"$'\x1e'
[ "$count" -ge 2 ] || fail "docs/landscapes.md has $count blocks marked \"own terrain\""
[ "$viewers" -ge 1 ] || fail "no block flies the imported landscape"

for dir in maps/hills maps/N45E006; do
    for file in SKY.PCX ALTITUDE.PCX COLOR.PCX; do
        [ -s "tree/$dir/$file" ] || fail "no $dir/$file after the commands"
    done
done
[ "$(ls -A tree | LC_ALL=C sort)" == "$( (echo "$top_before"; echo maps) | LC_ALL=C sort)" ] ||
    fail "the commands left in the top folder: $(comm -13 <(echo "$top_before" | sort) <(ls -A tree | sort))"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
