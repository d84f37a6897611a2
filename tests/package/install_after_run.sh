#!/usr/bin/env bash
# `cmake --install BUILD --prefix P` right after ./run.sh: a fresh build folder, configured as
# run.sh configures it and with only the programs run.sh builds, installs every promised file
# (the manual pages are compressed by the install step itself). A program that is not built is
# named, with the build to run first, and nothing is installed.
#   install_after_run.sh SOURCE_DIR [CMAKE OPTIONS...]
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/promised.sh"
source "$source_dir/scripts/run_options.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

build="$work/build"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" > "$work/configure.txt" 2>&1 ||
    fail "configuring a fresh build folder"
cmake --build "$build" -j "${FLYOVER_TEST_JOBS:-4}" --target "${run_programs[@]}" > "$work/build.txt" 2>&1 ||
    fail "building run.sh's programs"
rm -f "$work/build.txt" "$work/configure.txt"

cmake --install "$build" --prefix "$work/prefix" > "$work/install.txt" 2>&1 ||
    fail "cmake --install right after run.sh's build"
(cd "$work/prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) > "$work/installed.txt"
# The programs of run.sh that this configuration makes (flyover-import needs GDAL).
built=()
for program in "${run_programs[@]}"; do [ -x "$build/bin/$program" ] && built+=("$program"); done
promised_files "${built[@]}" > "$work/promised.txt"
diff -u "$work/promised.txt" "$work/installed.txt" > "$work/diff.txt" ||
    fail "the install after run.sh's build is not the promised files"
zcat "$work/prefix/share/man/man6/flyover.6.gz" | grep -q '^\.TH' || fail "flyover.6.gz is no manual page"
rm -f "$work"/*.txt

# A program that is not built: named, with the build to run, before anything is copied.
mv "$build/bin/flyover-mapgen" "$work/flyover-mapgen"
status=0
cmake --install "$build" --prefix "$work/second" > "$work/out.txt" 2> "$work/err.txt" || status=$?
[ "$status" -ne 0 ] || fail "installed without flyover-mapgen"
tr '\n' ' ' < "$work/err.txt" | tr -s ' ' | grep -q "flyover-mapgen is not built yet: run \"cmake --build $build\"" ||
    fail "the message does not name flyover-mapgen and the build to run"
[ ! -e "$work/second" ] || fail "a failed install copied files"
echo "PASS"
