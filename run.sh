#!/usr/bin/env bash
# Installs what flyover needs, builds it, makes the default landscapes once (in maps/),
# and flies over them. Pass a preset name to fly over another one: ./run.sh islands
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
install_packages "${build_packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target flyover flyover-mapgen

preset="${1:-alpine}"
dir="maps/$preset"
if [ ! -f "$dir/COLOR.PCX" ]; then
    echo "Making the $preset landscape in $dir ..."
    ./build/bin/flyover-mapgen --preset "$preset" --out "$dir"
fi
cd "$dir"
exec ../../build/bin/flyover
