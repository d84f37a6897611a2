#!/usr/bin/env bash
# One whole run of flyover-headless under valgrind's memory checker: every key of the keyboard
# once (every control, the sky view, keys without a character), then random flying, with shots,
# over small generated maps. Any invalid read or write, or use of an undefined value, fails.
# Leaks are not checked: the images and tables live until the process ends, by design.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v valgrind > /dev/null 2>&1; then
    echo "SKIP: valgrind is not installed"
    exit 0
fi
# Sanitizer builds cannot run under valgrind.
asan_symbols="$(nm "$bin/flyover-headless" 2>/dev/null | grep -c "__asan_init" || true)"
if [ "${asan_symbols:-0}" -gt 0 ]; then
    echo "SKIP: this build uses AddressSanitizer"
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/flyover-mapgen" --preset canyon --seed 5 --size 24 --out . > /dev/null
python3 "$here/random_flight.py" 600 11 --every-key --shot 3 first.png --shot 200 sky_or_flight.png \
    --shot 600 last.png > every_key.script
status=0
valgrind --error-exitcode=1 --leak-check=no --track-origins=yes --quiet \
    "$bin/flyover-headless" every_key.script > out.txt 2> valgrind.txt || status=$?
if [ "$status" -ne 0 ] && grep -q "debuginfo reader" valgrind.txt; then
    # This valgrind cannot read the compiler's debugging information (DWARF 5 from Clang 14).
    echo "SKIP: valgrind cannot read the debugging information of this build"
    head -n 5 valgrind.txt
    exit 0
fi
if [ "$status" -ne 0 ]; then
    echo "FAIL: exit status $status under valgrind"
    cat out.txt valgrind.txt
    exit 1
fi
for shot in first.png sky_or_flight.png last.png; do
    [ -f "$shot" ] || { echo "FAIL: the shot $shot is missing"; cat valgrind.txt; exit 1; }
done
echo "PASS"
