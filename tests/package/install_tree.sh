#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the promised files land there, the installed
# programs make and fly a landscape on their own, the installed README's commands work with
# them, the manual pages render without a warning, the menu entry validates, and the launcher
# makes the default landscape in the data folder on its first start and flies the viewer there.
#   install_tree.sh BUILD_DIR PROGRAM...
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/x_display.sh
source "$here/../lib/x_display.sh"
source "$here/promised.sh"

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.txt"
(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) > "$work/installed.txt"
promised_files "$@" > "$work/promised.txt"
diff -u "$work/promised.txt" "$work/installed.txt" || fail "the installed files are not the promised ones"
echo "ok: $(wc -l < "$work/installed.txt") files, as promised"

for program in "$prefix"/bin/*; do
    [ -x "$program" ] || fail "$program is not executable"
done

# The installed programs alone: a fresh landscape, and a shot of it.
cd "$work"
"$prefix/bin/flyover-mapgen" --preset canyon --size 64 --out land > /dev/null
printf 'at 1 press Up\nat 3 release Up\nat 3 shot %s/shot.png\n' "$work" > fly.script
(cd land && "$prefix/bin/flyover-headless" ../fly.script > /dev/null)
[ "$(head -c 8 shot.png | od -A n -t x1 | tr -d ' ')" = "89504e470d0a1a0a" ] ||
    fail "the installed flyover-headless wrote no PNG shot"
echo "ok: installed flyover-mapgen and flyover-headless made and flew a landscape"

# The installed README speaks of the installed programs: no ./run.sh, no build folder, no link
# to a file that is not installed; its keys are the source tree's README's section as it is;
# every command of its own blocks is an installed program (or cd, printf), and the blocks marked
# "installed: run" work as written, in order, with the installed programs first on PATH.
readme="$prefix/share/doc/flyover/README.md"
source_readme="$here/../../README.md"
if grep -nE '\./run\.sh|build/|\./test\.sh|\./web\.sh' "$readme"; then
    fail "the installed README speaks of the source tree"
fi
for target in $(grep -oE '\]\([^)#][^)]*\)' "$readme" | sed 's/^](//; s/)$//' | grep -v '^https\?:'); do
    [ -e "$prefix/share/doc/flyover/$target" ] || fail "the installed README links $target, which is not installed"
done
[ "$(sed -n '/^## Keys$/,/^## /p' "$readme" | sed '$d')" == "$(sed -n '/^## Keys$/,/^## /p' "$source_readme" | sed '$d')" ] ||
    fail "the installed README's keys are not the README's"
# The fenced blocks of its own, before the README's keys section (whose block is the viewer's
# usage): all of them, or those after a "run" marker.
blocks() {
    awk -v marked="$1" '
        /^## Keys$/ { exit }
        index($0, "<!-- installed: run ") == 1 { run = 1; next }
        /^```/ { if (inside) { inside = 0; run = 0; if (!marked || took) print "\x1e"; took = 0; next }
                 inside = 1; took = !marked || run; next }
        inside && took { print }' "$readme"
}
while read -r word _; do
    [ -z "$word" ] || [ -x "$prefix/bin/$word" ] || [ "$word" == cd ] || [ "$word" == printf ] ||
        fail "the installed README runs $word, which is not installed"
done < <(blocks "" | tr -d '\036')
mkdir home
ran=0
while IFS= read -r -d $'\x1e' block; do
    block="${block#$'\n'}"
    [ -n "$block" ] || continue
    ran=$((ran + 1))
    (cd home && HOME="$work/home" PATH="$prefix/bin:$PATH" bash -euo pipefail -c "$block") \
        > readme.out 2> readme.err || fail "the installed README's block $ran failed: $block
$(tail -n 5 readme.err)"
done < <(blocks marked; printf '\x1e')
[ "$ran" -ge 3 ] || fail "the installed README has $ran blocks to run"
for file in islands-7/COLOR.PCX hills/COLOR.PCX N45E006/COLOR.PCX islands-7/view.png islands-7/ahead.mp4; do
    [ -s "home/flyover/$file" ] || fail "the installed README's commands made no ~/flyover/$file"
done
echo "ok: the installed README's commands work with the installed programs"

# Every manual page renders without a warning from groff or man.
for page in "$prefix"/share/man/man6/*.6.gz; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 > "$work/page.txt")" ||
        fail "man cannot render $page"
    [ -z "$warnings" ] || fail "$page: $warnings"
    grep -q "^EXIT STATUS" "$work/page.txt" || fail "$page has no EXIT STATUS section"
    grep -q "^EXAMPLES" "$work/page.txt" || fail "$page has no EXAMPLES section"
    grep -q "^FILES" "$work/page.txt" || fail "$page has no FILES section"
done
echo "ok: the manual pages render"

if [ ! -x "$prefix/bin/flyover" ]; then
    echo "SKIP: no viewer in this build (FLYOVER_SDL is off): no menu entry to check"
    exit 0
fi
desktop-file-validate "$prefix/share/applications/flyover.desktop" ||
    fail "flyover.desktop does not validate"
echo "ok: the menu entry validates"

# A data folder that cannot be made: the reason on stderr and as a notification, exit 2.
mkdir fake
cat > fake/notify-send << FAKE
#!/bin/sh
printf '%s\n' "\$*" >> "$work/notifications.txt"
FAKE
chmod +x fake/notify-send
touch not-a-folder
status=0
XDG_DATA_HOME="$work/not-a-folder" PATH="$work/fake:$PATH" "$prefix/bin/flyover-desktop" \
    2> unmade.err || status=$?
[ "$status" -eq 2 ] || fail "a data folder that cannot be made: exit status $status, not 2"
grep -q "cannot be made in $work/not-a-folder/flyover/alpine" unmade.err ||
    fail "a data folder that cannot be made: no reason on stderr ($(cat unmade.err))"
grep -q "cannot be made" notifications.txt || fail "a data folder that cannot be made: no notification"
echo "ok: a landscape that cannot be made is reported"

# The launcher's first start, under a virtual display: a notification while the landscape is
# made in $XDG_DATA_HOME/flyover/alpine, then the viewer there (its rate line at the end shows
# that it found the landscape). The second start makes nothing.
for tool in Xvfb xdotool; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed (packages xvfb, xdotool): the launcher is not tried"
        exit 0
    fi
done
start_x_display
export XDG_DATA_HOME="$work/data"

# Starts the launcher from another folder, waits for the window, ends the run with SIGTERM.
fly_from_menu() {
    : > notifications.txt
    # The subshell becomes `timeout`, which passes SIGTERM on to the viewer.
    (cd / && PATH="$work/fake:$PATH" exec timeout -s KILL 60 "$prefix/bin/flyover-desktop" \
        > "$work/$1.out" 2> "$work/$1.err") &
    local launcher=$!
    timeout 30 xdotool search --sync --name flyover > /dev/null ||
        fail "$1: no window appeared ($(cat "$work/$1.err"))"
    # A second at least, so that the rate line is printed.
    sleep 1.2
    kill -TERM "$launcher"
    local status=0
    wait "$launcher" || status=$?
    [ "$status" -eq 0 ] || fail "$1: exit status $status ($(cat "$work/$1.err"))"
    grep -q "Frames/Second" "$work/$1.out" || fail "$1: the viewer did not fly the landscape"
}
fly_from_menu first
for name in SKY ALTITUDE COLOR; do
    [ -s "$XDG_DATA_HOME/flyover/alpine/$name.PCX" ] || fail "first start: no $name.PCX in the data folder"
done
grep -q "Making the alpine landscape" notifications.txt || fail "first start: no notification"
grep -q "Making the alpine landscape" first.err || fail "first start: no message on stderr"
fly_from_menu second
[ ! -s notifications.txt ] || fail "second start: a notification: $(cat notifications.txt)"
echo "ok: the launcher made the landscape once and flew the viewer over it"
