#!/usr/bin/env bash
# Installs what flyover needs, builds the viewer and its tools, makes a landscape once (in maps/)
# and flies over it:
#     ./run.sh [PRESET] [--seed N] [--size N] [VIEWER OPTIONS] [-- VIEWER OPTIONS]  (--help)
set -euo pipefail
# The viewer runs where the user stands (a --record file goes there); the rest works here.
caller="$PWD"
cd "$(dirname "$0")"
root="$PWD"
source scripts/run_options.sh
status=0
run_options "$@" || status=$?
[ "$status" -eq 0 ] || exit "$status"
if [ "$run_help" -eq 1 ]; then
    run_usage
    exit 0
fi

source scripts/packages.sh
install_packages "${build_packages[@]}"

# The build's lines only for what it does: none when nothing is rebuilt, every line of a failure.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target "${run_programs[@]}" 2>&1 | run_build_lines

if [ ! -f "$run_dir/SKY.PCX" ] || [ ! -f "$run_dir/ALTITUDE.PCX" ] || [ ! -f "$run_dir/COLOR.PCX" ]; then
    echo "Making the $run_preset landscape in $run_dir ..."
    ./build/bin/flyover-mapgen "${run_mapgen_args[@]}" --out "$run_dir"
fi
cd "$caller"
exec "$root/build/bin/flyover" "$root/$run_dir" "${run_viewer_args[@]}"
