#!/usr/bin/env bash
# FLYOVER_LEVEL holds a run to a lower vector level: the copies of the program pinned to a
# level above the one named end as skipped (77, saying what holds them), those at or below it
# run; the classic and the HD shots of a flight are the same at every held level as unheld; a
# value that cannot be honoured (no such level, one this build or processor lacks) is named in
# one line on stderr, and the run goes on at the best level with the same pictures.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cd "$work"
python3 "$here/whole_program.py" fixture .
cat > flight.script <<'SCRIPT'
at 1 press Up
at 4 press Left
at 6 release Left
at 6 press A
at 7 release A
at 8 shot a.png
at 8 press D
at 9 release D
at 12 release Up
at 12 shot b.png
SCRIPT

# The levels of this build, slowest first (the pinned copies, one per level).
levels=()
for level in scalar sse2 avx2 avx512 simd128; do
    [ -x "$bin/flyover-headless-$level" ] && levels+=("$level")
done
[ "${#levels[@]}" -ge 1 ] || fail "no pinned copies of flyover-headless in $bin"

# The shots of a run unheld: what every held run must show.
shots() { # NAME ARGS...: runs the flight, keeps its shots as NAME_a.png, NAME_b.png and its stderr
    local name="$1"
    shift
    "$bin/flyover-headless" flight.script "$@" > /dev/null 2> "$name.err.txt" || fail "$name: exit status $?"
    mv a.png "${name}_a.png"
    mv b.png "${name}_b.png"
}
FLYOVER_LEVEL='' shots classic
FLYOVER_LEVEL='' shots hd --hd 320x180 --threads 2

runs_here() { # LEVEL: whether its pinned copy runs unheld
    local status=0
    FLYOVER_LEVEL='' "$bin/flyover-headless-$1" flight.script > /dev/null 2>&1 || status=$?
    rm -f a.png b.png
    [ "$status" -eq 0 ]
}

for held in "${levels[@]}"; do
    runs_here "$held" || { echo "($held is not run here)"; continue; }
    # Every pinned copy: runs at or below the level named, skipped above it.
    above=0
    for level in "${levels[@]}"; do
        status=0
        FLYOVER_LEVEL="$held" "$bin/flyover-headless-$level" flight.script > pinned.out.txt 2> /dev/null || status=$?
        rm -f a.png b.png
        if [ "$above" -eq 0 ]; then
            [ "$status" -eq 0 ] || fail "FLYOVER_LEVEL=$held: flyover-headless-$level exit status $status"
        elif [ "$status" -ne 77 ] || ! grep -q "SKIP: FLYOVER_LEVEL holds this run below the $level level" pinned.out.txt; then
            fail "FLYOVER_LEVEL=$held: flyover-headless-$level ran ($status) or did not say why"
        fi
        [ "$level" != "$held" ] || above=1
    done
    # The pictures, classic and HD, as unheld, with nothing said.
    FLYOVER_LEVEL="$held" shots "classic_$held"
    FLYOVER_LEVEL="$held" shots "hd_$held" --hd 320x180 --threads 2
    for picture in classic hd; do
        for shot in a b; do
            cmp -s "${picture}_$shot.png" "${picture}_${held}_$shot.png" ||
                fail "FLYOVER_LEVEL=$held: the $picture shot $shot differs"
        done
        [ "$(grep -cv 'frames in' "${picture}_$held.err.txt")" -eq 0 ] ||
            fail "FLYOVER_LEVEL=$held: the $picture run said more than its rate"
    done
done

# The name in any case.
FLYOVER_LEVEL=SCALAR "$bin/flyover-headless-sse2" flight.script > pinned.out.txt 2>&1 && fail "SCALAR did not hold"
grep -q "SKIP: FLYOVER_LEVEL holds" pinned.out.txt || fail "SCALAR: $(cat pinned.out.txt)"

# Values that hold nothing: one line naming the value, then the run as unheld.
built="$(printf '%s, ' "${levels[@]}")"
built="${built%, }"
best="${levels[0]}"
for level in "${levels[@]}"; do runs_here "$level" && best="$level"; done
refused=("avx1024|is no vector level" "avx2,sse2|is no vector level")
for level in scalar sse2 avx2 avx512 simd128; do
    if [[ " ${levels[*]} " != *" $level "* ]]; then
        refused+=("$level|is a level this build does not have")
    elif ! runs_here "$level"; then
        refused+=("$level|is a level this processor does not run")
    fi
done
for entry in "${refused[@]}"; do
    IFS='|' read -r value why <<< "$entry"
    FLYOVER_LEVEL="$value" shots refused
    first="$(head -n 1 refused.err.txt)"
    [ "$first" = "flyover-headless: FLYOVER_LEVEL=\"$value\" $why (it takes $built): the best level here, $best, is used" ] ||
        fail "FLYOVER_LEVEL=$value: said [$first]"
    [ "$(wc -l < refused.err.txt)" -eq 2 ] || fail "FLYOVER_LEVEL=$value: not one line before the rate"
    cmp -s classic_a.png refused_a.png && cmp -s classic_b.png refused_b.png ||
        fail "FLYOVER_LEVEL=$value: other pictures"
done
echo "PASS"
