#!/usr/bin/env bash
# Installs what flyover needs, builds it in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
source scripts/ctest_lines.sh
install_packages "${build_packages[@]}" "${test_packages[@]}"

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLYOVER_WERROR="$werror"
cmake --build build -j "$(nproc)"
run_ctest --test-dir build -j "$(nproc)"
