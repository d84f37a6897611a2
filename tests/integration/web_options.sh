#!/usr/bin/env bash
# ./web.sh's command line: --help tells the usage (exit 0); every argument it cannot take is
# refused in one line that names it (exit 2), before anything is installed or built.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
web="$(cd "$here/../.." && pwd)/web.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for args in "--help" "-h" "test --help" "serve --port 80 --help"; do
    status=0
    # shellcheck disable=SC2086
    out="$("$web" $args 2> err.txt)" || status=$?
    [ "$status" -eq 0 ] || fail "[$args]: status $status"
    [ ! -s err.txt ] || fail "[$args]: said on standard error [$(cat err.txt)]"
    case "$out" in "usage: ./web.sh "*"--port N"*"--site DIR"*) ;; *) fail "[$args]: printed [$out]" ;; esac
done

# arguments | the line
bad=(
    "--bogus|./web.sh: unknown argument \"--bogus\" (see ./web.sh --help)"
    "bogus|./web.sh: unknown command \"bogus\" (see ./web.sh --help)"
    "--port|./web.sh: --port needs a value (see ./web.sh --help)"
    "build --port 8000|./web.sh: unknown argument \"--port\" (see ./web.sh --help)"
    "test --site|./web.sh: --site needs a value (see ./web.sh --help)"
    "test --site /nonexistent/site|./web.sh: --site wants a folder, not \"/nonexistent/site\" (see ./web.sh --help)"
    "test --bin /dev/null|./web.sh: --bin wants a folder, not \"/dev/null\" (see ./web.sh --help)"
    "--port 0|./web.sh: --port takes a port number, 1 to 65535 (not \"0\")"
)
for case in "${bad[@]}"; do
    IFS='|' read -r args line <<< "$case"
    status=0
    # shellcheck disable=SC2086
    "$web" $args > out.txt 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "[$args]: status $status, expected 2"
    [ "$(cat err.txt)" = "$line" ] || fail "[$args]: said [$(cat err.txt)], expected [$line]"
    [ ! -s out.txt ] || fail "[$args]: printed [$(cat out.txt)]"
done
rm -f out.txt err.txt

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
