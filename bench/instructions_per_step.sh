#!/usr/bin/env bash
# Instructions per ray step of the renderer at the default view, counted by callgrind: 20
# frames of flyover-headless pinned to one vector level, over the default landscape (alpine,
# seed 1, 1024 x 1024), divided by the frames' ray steps (151 cast columns of 160 steps).
#   bench/instructions_per_step.sh BUILD_BIN [LEVEL ...]     levels: scalar sse2 avx2 (default)
# Valgrind runs no AVX-512 code, so the avx512 level cannot be counted this way.
set -euo pipefail
bin="$(cd "$1" && pwd)"
shift
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(avx2)
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/flyover-mapgen" --out "$work" >/dev/null
echo "at 20 shot $work/last.png" > "$work/frames.script"
cd "$work"
for level in "${levels[@]}"; do
    valgrind --tool=callgrind --callgrind-out-file="$work/$level.out" \
        --toggle-collect='render_frame*' "$bin/flyover-headless-$level" frames.script \
        >/dev/null 2>&1
    total="$(callgrind_annotate "$work/$level.out" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
    awk -v t="$total" -v l="$level" 'BEGIN { printf "%s: %.2f instructions per ray step\n", l, t / 20 / (151 * 160) }'
done
