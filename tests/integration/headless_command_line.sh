#!/usr/bin/env bash
# The command line and the script names of flyover-headless: --help and --version, options it
# does not know, shot names with spaces, key names in any case, and lines with a NUL byte.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
python3 "$here/whole_program.py" fixture "$work"
cd "$work"

# Runs flyover-headless with the arguments; sets status, out, err.
run() {
    status=0
    "$bin/flyover-headless" "$@" > out.txt 2> err.txt || status=$?
    out="$(cat out.txt)"
    err="$(cat err.txt)"
}

# arguments | exit status | a part of standard output | a part of standard error
cases=(
    "--help|0|KEY is one of these names|"
    "-h|0|usage: flyover-headless SCRIPT|"
    "--version|0|flyover-headless |"
    "-x|2||unknown option -x"
    "--video|2||--video needs a value"
    "|2||usage: flyover-headless SCRIPT"
)
for case in "${cases[@]}"; do
    IFS='|' read -r args want_status want_out want_err <<< "$case"
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq "$want_status" ] || fail "[$args]: exit status $status, expected $want_status"
    [[ "$out" == *"$want_out"* ]] || fail "[$args]: printed [$out]"
    [[ "$err" == *"$want_err"* ]] || fail "[$args]: said [$err]"
    [ "$want_status" -ne 0 ] || [ -z "$err" ] || fail "[$args]: said [$err]"
done
# Every key name of the table is in --help.
run --help
for name in Esc Grave KpPlus PageDown PrintScreen Pause; do
    [[ "$out" == *" $name"* ]] || fail "--help does not list $name"
done
# docs/scripting.md lists the same names in the same order (its block after the marker comment).
help_names="$(sed -n '/^KEY is one of these names/,/^$/p' <<< "$out" | sed '1d' | tr -s ' \n' '\n' | sed '/^$/d')"
readme_names="$(awk '/^<!-- script key names:/ { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$here/../../docs/scripting.md" | tr -s ' \n' '\n' | sed '/^$/d')"
[ "$(wc -l <<< "$help_names")" -gt 90 ] || fail "--help lists [$help_names]"
if [ "$help_names" != "$readme_names" ]; then
    fail "the key names of docs/scripting.md differ from the table's; the block should read:"
    sed -n '/^KEY is one of these names/,/^$/p' <<< "$out" | sed '1d;$d;s/^  //'
fi
run --version
[[ "$out" =~ ^flyover-headless\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed [$out]"

# A shot name with spaces is written under that name; key names work in any case: "d"
# (interlacing off) makes the same picture as "D".
printf 'at 1 press d\nat 2 release d\nat 2 shot  my first view.png  \n' > lower.script
printf 'at 1 press D\nat 2 release D\nat 2 shot upper.png\n' > upper.script
run lower.script
[ "$status" -eq 0 ] || fail "lower case keys: exit status $status, said [$err]"
[ -f "my first view.png" ] || fail "the shot with spaces in its name is missing: $(ls)"
run upper.script
cmp -s "my first view.png" upper.png || fail "\"press d\" did not do what \"press D\" does"

# A NUL byte anywhere in a line refuses the script, naming the line; nothing is written.
printf 'at 1 shot a.png\nat 2 shot nul\0tail.png\n' > nul.script
run nul.script
[ "$status" -eq 2 ] || fail "NUL byte: exit status $status, expected 2"
[[ "$err" == *"line 2: a NUL byte in the line"* ]] || fail "NUL byte: said [$err]"
[ ! -e nul ] && [ ! -e a.png ] || fail "NUL byte: the run started"

# A script name with a line end in it is shown escaped.
run $'no\nsuch.script'
[ "$status" -eq 2 ] && [[ "$err" == *'"no\nsuch.script"'* ]] || fail "escaped script name: said [$err]"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
