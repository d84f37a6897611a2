#!/usr/bin/env bash
# Installs what flyover needs, builds it in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
source scripts/ctest_lines.sh
install_packages "${build_packages[@]}" "${test_packages[@]}"

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake --preset release -DFLYOVER_WERROR="$werror"
cmake --build --preset release -j "$(nproc)"
run_ctest --test-dir build -j "$(nproc)"
