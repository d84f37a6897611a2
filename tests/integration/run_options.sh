#!/usr/bin/env bash
# run.sh's command line: which folder each combination of preset, seed and size gets, what
# goes to the generator and what to the viewer, and what is refused. --help and bad arguments
# end before anything is installed, built or made.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/run_options.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# arguments | folder | generator arguments | viewer arguments
good=(
    "|maps/alpine|--preset alpine --seed 1 --size 1024|"
    "islands|maps/islands|--preset islands --seed 1 --size 1024|"
    "islands --seed 7 --size 2048|maps/islands-7-2048|--preset islands --seed 7 --size 2048|"
    "islands --seed 7|maps/islands-7-1024|--preset islands --seed 7 --size 1024|"
    "canyon --size 512|maps/canyon-1-512|--preset canyon --seed 1 --size 512|"
    "--seed=-5 --size=64|maps/alpine--5-64|--preset alpine --seed -5 --size 64|"
    "--preset canyon --seed 007|maps/canyon-7-1024|--preset canyon --seed 7 --size 1024|"
    "islands --seed 1 --size 01024|maps/islands|--preset islands --seed 1 --size 1024|"
    "alpine --seed -0|maps/alpine-0-1024|--preset alpine --seed 0 --size 1024|"
    "islands --seed 7 -- --fps 35 x|maps/islands-7-1024|--preset islands --seed 7 --size 1024|--fps 35 x"
    "-- --seed 3|maps/alpine|--preset alpine --seed 1 --size 1024|--seed 3"
)
for case in "${good[@]}"; do
    IFS='|' read -r args dir mapgen viewer <<< "$case"
    # shellcheck disable=SC2086
    if ! run_options $args 2> err.txt; then
        fail "[$args] refused: $(cat err.txt)"
        continue
    fi
    [ "$run_help" -eq 0 ] || fail "[$args]: asked for help"
    [ "$run_dir" == "$dir" ] || fail "[$args]: folder $run_dir, expected $dir"
    [ "${run_mapgen_args[*]}" == "$mapgen" ] || fail "[$args]: generator gets [${run_mapgen_args[*]}]"
    [ "${run_viewer_args[*]}" == "$viewer" ] || fail "[$args]: viewer gets [${run_viewer_args[*]}]"
done

# arguments | a part of the message
bad=(
    "islands --fast|unknown argument \"--fast\""
    "islands --out x|unknown argument \"--out\""
    "islands --seed|--seed needs a value"
    "islands --seed x7|--seed needs a whole number"
    "--size -64|--size needs a whole number"
    "--size 1k|--size needs a whole number"
    "../x|unknown preset"
    "islands canyon|unknown argument \"canyon\""
)
for case in "${bad[@]}"; do
    IFS='|' read -r args message <<< "$case"
    status=0
    # shellcheck disable=SC2086
    run_options $args 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "[$args]: status $status, expected 2"
    grep -qF -- "$message" err.txt || fail "[$args]: said [$(cat err.txt)]"
done
rm -f err.txt

# The script itself: --help prints the usage, a bad argument is refused; both at once, before
# anything is installed or built (nothing new appears in maps/).
before="$(ls "$root/maps" 2> /dev/null || true)"
for args in "--help" "-h" "islands --seed 7 --help"; do
    # shellcheck disable=SC2086
    out="$("$root/run.sh" $args)" || fail "./run.sh $args: exit status $?"
    [[ "$out" == "usage: ./run.sh [PRESET]"* ]] || fail "./run.sh $args printed [$out]"
done
status=0
"$root/run.sh" islands --bogus > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "./run.sh islands --bogus: exit status $status, expected 2"
[ "$(ls "$root/maps" 2> /dev/null || true)" == "$before" ] || fail "run.sh made a folder in maps/"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
