#!/usr/bin/env bash
# run.sh's command line: which folder each combination of preset, seed and size gets, what
# goes to the generator and what to the viewer, and what is refused. --help and bad arguments
# (an unknown preset too) end before anything is installed, built or made. run.sh builds every
# program the README's pages use, and its build is silent when nothing is rebuilt.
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
    "--seed 18446744073709551615 --size 16|maps/alpine-18446744073709551615-16|--preset alpine --seed 18446744073709551615 --size 16|"
    "--seed -9223372036854775808 --size 8192|maps/alpine--9223372036854775808-8192|--preset alpine --seed -9223372036854775808 --size 8192|"
    "islands --seed 7 -- --fps 35 x|maps/islands-7-1024|--preset islands --seed 7 --size 1024|--fps 35 x"
    "-- --seed 3|maps/alpine|--preset alpine --seed 1 --size 1024|--seed 3"
    # The viewer's own options, as they are, beside run.sh's.
    "--hd|maps/alpine|--preset alpine --seed 1 --size 1024|--hd"
    "--hd 1920x1080 islands|maps/islands|--preset islands --seed 1 --size 1024|--hd 1920x1080"
    "--hd islands|maps/islands|--preset islands --seed 1 --size 1024|--hd"
    "islands --hd 1280x720 --seed 7|maps/islands-7-1024|--preset islands --seed 7 --size 1024|--hd 1280x720"
    "canyon --hd=640x480 --smooth off --fog=off --threads 3|maps/canyon|--preset canyon --seed 1 --size 1024|--hd=640x480 --smooth off --fog=off --threads 3"
    "--fullscreen --scale 2 --scaling nearest|maps/alpine|--preset alpine --seed 1 --size 1024|--fullscreen --scale 2 --scaling nearest"
    "--fps max --record f.script --size 64|maps/alpine-1-64|--preset alpine --seed 1 --size 64|--fps max --record f.script"
    "--fps=35 --hd -- --threads 2|maps/alpine|--preset alpine --seed 1 --size 1024|--fps=35 --hd --threads 2"
    "--scale 1 -- --seed 3|maps/alpine|--preset alpine --seed 1 --size 1024|--scale 1 --seed 3"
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
    # Out of the generator's range: refused here, before the build, as the generator would.
    "--size 15|--size needs a whole number 16..8192, not \"15\""
    "--size 8193|--size needs a whole number 16..8192, not \"8193\""
    "--size 99999999999999999999|--size needs a whole number 16..8192"
    "--seed 18446744073709551616|--seed needs a whole number -9223372036854775808..18446744073709551615"
    "--seed=-9223372036854775809|--seed needs a whole number"
    "--seed 99999999999999999999999|--seed needs a whole number"
    "../x|unknown preset"
    "bogus|unknown preset \"bogus\""
    "--preset=Alpine|unknown preset"
    "islands canyon|unknown argument \"canyon\""
    "--preset canyon islands|unknown argument \"islands\""
    "--fps|--fps needs a value"
    "islands --record|--record needs a value"
    "--hd --fast|unknown argument \"--fast\""
    "--fullscreen=yes|unknown argument \"--fullscreen=yes\""
    "--version|unknown argument \"--version\""
)
for case in "${bad[@]}"; do
    IFS='|' read -r args message <<< "$case"
    status=0
    # shellcheck disable=SC2086
    said="$(run_options $args 2>&1 > /dev/null)" || status=$?
    [ "$status" -eq 2 ] || fail "[$args]: status $status, expected 2"
    grep -qF -- "$message" <<< "$said" || fail "[$args]: said [$said]"
done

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

# --help names every viewer option run.sh passes on.
help="$("$root/run.sh" --help)"
for option in --hd "${run_viewer_flags[@]}" "${run_viewer_valued[@]}"; do
    grep -qF -- "$option" <<< "$help" || fail "./run.sh --help does not name $option"
done
# The viewer options run.sh passes on are the viewer's (its --help lists them), but for its
# --help and --version.
viewer_options="$("$1/flyover" --help | grep -oE '^  --[a-z-]+' | sed 's/^  //' | grep -vxE -- '--help|--version' | sort)"
[ "$viewer_options" == "$(printf '%s\n' --hd "${run_viewer_flags[@]}" "${run_viewer_valued[@]}" | sort)" ] ||
    fail "run.sh passes on [--hd ${run_viewer_flags[*]} ${run_viewer_valued[*]}], flyover --help lists [$(tr "\n" " " <<< "$viewer_options")]"

# The presets run.sh accepts are those flyover-mapgen makes (its --help lists them).
mapgen_presets="$("$1/flyover-mapgen" --help | awk '/^  --preset NAME/ { inside = 1; next }
    inside && $1 ~ /^[a-z]+$/ { print $1; next } inside { exit }')"
[ "$mapgen_presets" == "$(printf '%s\n' "${run_presets[@]}")" ] ||
    fail "run.sh knows the presets [${run_presets[*]}], flyover-mapgen [$(tr "\n" " " <<< "$mapgen_presets")]"
# Every program the README and its pages for after ./run.sh name in build/bin/ is one run.sh
# builds.
for page in README.md docs/landscapes.md docs/scripting.md; do
    for program in $(grep -o 'build/bin/[a-z0-9-]*' "$root/$page" | sed 's#build/bin/##' | sort -u); do
        grep -qxF "$program" <<< "$(printf '%s\n' "${run_programs[@]}")" ||
            fail "$page uses build/bin/$program, which ./run.sh does not build"
    done
done

# run.sh itself, in a copy of its files where stubs play cmake, dpkg-query (every package
# installed), the generator and the viewer. STUB_BUILD tells the build what to do: "none"
# (everything up to date), "some" (a file compiled) or "fail".
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/tree/scripts" "$sandbox/stubs"
cp "$root/run.sh" "$sandbox/tree/"
cp "$root/scripts/run_options.sh" "$root/scripts/packages.sh" "$sandbox/tree/scripts/"
cat > "$sandbox/stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query $*" >> "$STUB_CALLS"
printf 'install ok installed'
STUB
cat > "$sandbox/stubs/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >> "$STUB_CALLS"
[ "$1" == "--build" ] || exit 0
mkdir -p build/bin
printf '#!/usr/bin/env bash\nmkdir -p "${@: -1}" && touch "${@: -1}"/{SKY,ALTITUDE,COLOR}.PCX && echo made\n' > build/bin/flyover-mapgen
printf '#!/usr/bin/env bash\necho "flying in ${1#"$STUB_ROOT/"} from ${PWD##*/}:" "${@:2}"\n' > build/bin/flyover
chmod +x build/bin/*
echo "Consolidate compiler generated dependencies of target flyover_core"
case "$STUB_BUILD" in
some) echo "[ 40%] Building CXX object render/CMakeFiles/x.dir/caster.cpp.o" ;;
fail) echo "caster.cpp:1:1: error: expected something"; exit 2 ;;
esac
echo "[ 50%] Built target flyover_core"
echo "[100%] Built target flyover"
STUB
chmod +x "$sandbox/stubs/"*
export STUB_CALLS="$sandbox/calls.txt"
export STUB_ROOT="$sandbox/tree"
mkdir -p "$sandbox/caller"
# sandbox_run BUILD ARGS...: runs the copied run.sh; status, out (stdout and stderr) and calls.
sandbox_run() {
    : > "$STUB_CALLS"
    status=0
    # From a folder of the user's own: the viewer runs there.
    out="$(cd "$sandbox/caller" && STUB_BUILD="$1" PATH="$sandbox/stubs:$PATH" "$sandbox/tree/run.sh" "${@:2}" 2>&1)" || status=$?
    calls="$(cat "$STUB_CALLS")"
}
for args in "bogus" "islands --seed x" "--fast"; do
    # shellcheck disable=SC2086
    sandbox_run none $args
    [ "$status" -eq 2 ] || fail "./run.sh $args: exit status $status, expected 2"
    [ -z "$calls" ] || fail "./run.sh $args ran [$calls] before refusing"
done
sandbox_run none -- --fps 35
[ "$status" -eq 0 ] || fail "./run.sh: exit status $status, printed [$out]"
[ "$out" == $'Making the alpine landscape in maps/alpine ...\nmade\nflying in maps/alpine from caller: --fps 35' ] ||
    fail "./run.sh (nothing to build, a landscape to make) printed [$out]"
build_call="$(grep -- '--build' <<< "$calls" || true)"
for program in "${run_programs[@]}"; do
    [[ " $build_call " == *" $program "* ]] || fail "./run.sh does not build $program: [$build_call]"
done
sandbox_run none
[ "$status" -eq 0 ] && [ "$out" == "flying in maps/alpine from caller:" ] ||
    fail "./run.sh (nothing to build or make) printed [$out], exit status $status"
sandbox_run some
[ "$status" -eq 0 ] && [ "$out" == $'[ 40%] Building CXX object render/CMakeFiles/x.dir/caster.cpp.o\nflying in maps/alpine from caller:' ] ||
    fail "./run.sh (a file to compile) printed [$out], exit status $status"
sandbox_run none islands --hd 1280x720 --record f.script -- --fps 35
[ "$status" -eq 0 ] &&
    [ "$out" == $'Making the islands landscape in maps/islands ...\nmade\nflying in maps/islands from caller: --hd 1280x720 --record f.script --fps 35' ] ||
    fail "./run.sh islands --hd ... printed [$out], exit status $status"
sandbox_run fail
[ "$status" -ne 0 ] || fail "./run.sh went on after a failed build"
[ "$out" == "caster.cpp:1:1: error: expected something" ] || fail "./run.sh (a failed build) printed [$out]"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
