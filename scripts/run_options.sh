# shellcheck shell=bash disable=SC2034  # the run_ variables are for the caller
# The command line of run.sh, sourced by it and by its test:
#     ./run.sh [PRESET] [GENERATOR OPTIONS] [VIEWER OPTIONS] [-- VIEWER OPTIONS]
# run_options "$@" sets run_help (1 for --help), run_preset, run_dir (the landscape's folder),
# run_mapgen_args and run_viewer_args (arrays). It returns 0, or 2 with a message on stderr,
# before anything is installed or built. The viewer checks the values of its own options.

# The kinds of landscape flyover-mapgen makes (its --help lists the same).
run_presets=(alpine islands canyon)
# The programs run.sh builds: every one the README and docs/landscapes.md, docs/scripting.md
# use after ./run.sh.
run_programs=(flyover flyover-mapgen flyover-headless flyover-import flyover-import-examples flyover-tour)
# The viewer's options that run.sh passes on as they are (flyover --help lists them all, with
# --help and --version): those without a value, those with one, and --hd, whose size may be
# left out (it is the next argument only when that starts with a digit, as the viewer reads it).
run_viewer_flags=(--fullscreen)
run_viewer_valued=(--fps --scale --scaling --record --smooth --fog --light --sun --threads --track)

run_usage() {
    cat <<'USAGE'
usage: ./run.sh [PRESET] [--seed N] [--size N] [VIEWER OPTIONS] [-- VIEWER OPTIONS]

Installs what flyover needs, builds it in build/, makes the landscape once and flies over it.
It builds the viewer and the tools (build/bin/flyover-mapgen, flyover-import,
flyover-import-examples, flyover-headless); the build says nothing when nothing changed.

  PRESET     the kind of landscape: alpine (the default), islands or canyon
             (also as --preset PRESET)
  --seed N   which landscape of that kind, any 64-bit whole number (default 1)
  --size N   the maps are N x N cells, 16..8192 (default 1024)

The viewer's own options go to it as they are (build/bin/flyover --help tells them all):
  --hd [WxH] --smooth on|off --fog on|off --light on|off --sun AZ:EL --threads N
  --track FILE --fullscreen --scale N --fps N|max --scaling sharp|nearest --record FILE
as in ./run.sh --hd or ./run.sh canyon --hd --fullscreen; everything after -- goes to the
viewer unchanged too. The viewer runs where you stand (a --record FILE is written there,
a --track FILE read from there) and is given the landscape's folder.

Each landscape has a folder of its own: maps/PRESET for seed 1 and size 1024, otherwise
maps/PRESET-SEED-SIZE (./run.sh islands --seed 7 --size 2048 flies in maps/islands-7-2048).
A folder that holds the three files already is flown as it is. To fly your own maps, run
build/bin/flyover DIR (their folder).
USAGE
}

# A whole number without the zeros in front ("007" -> "7", "-0" -> "0"), or "" when it is none.
run_whole_number() {
    local text="$1" sign=""
    [[ "$text" =~ ^-?[0-9]+$ ]] || return 0
    if [ "${text:0:1}" = "-" ]; then
        sign="-"
        text="${text:1}"
    fi
    text="${text#"${text%%[!0]*}"}"
    [ -n "$text" ] || { echo 0; return 0; }
    echo "$sign$text"
}

# Whether the whole number $1 (as run_whole_number gives it) lies in $2..$3, each of at most 20
# digits: compared as text, by length first, so that no number overflows the shell's.
run_number_within() {
    local n="$1" low="$2" high="$3"
    run_not_below "$n" "$low" && run_not_below "$high" "$n"
}
run_not_below() { # whether $1 >= $2
    local a="$1" b="$2"
    if [ "${a:0:1}" = "-" ] && [ "${b:0:1}" = "-" ]; then
        run_not_below "${b:1}" "${a:1}"
        return
    fi
    [ "${a:0:1}" = "-" ] && return 1
    [ "${b:0:1}" = "-" ] && return 0
    [ "${#a}" -ne "${#b}" ] && { [ "${#a}" -gt "${#b}" ]; return; }
    [[ ! "$a" < "$b" ]]
}

# Whether $1 is one of the viewer's options without a value (or, with "valued", with one).
run_viewer_option() {
    local name
    if [ "${2:-}" = valued ]; then
        for name in "${run_viewer_valued[@]}"; do [ "$1" = "$name" ] && return 0; done
    else
        for name in "${run_viewer_flags[@]}"; do [ "$1" = "$name" ] && return 0; done
    fi
    return 1
}

run_options() {
    run_help=0
    run_preset=alpine
    run_dir=""
    run_mapgen_args=()
    run_viewer_args=()
    local seed=1 size=1024 option value
    local preset_given=0
    while [ $# -gt 0 ]; do
        option="$1"
        shift
        # The preset, once, before or among the options (./run.sh --hd islands).
        if [ "${option:0:1}" != "-" ] && [ "$preset_given" -eq 0 ]; then
            run_preset="$option"
            preset_given=1
            continue
        fi
        case "$option" in
        -h | --help)
            run_help=1
            return 0
            ;;
        --)
            run_viewer_args+=("$@")
            break
            ;;
        --hd)
            run_viewer_args+=("$option")
            # Its size, when one follows.
            if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9] ]]; then
                run_viewer_args+=("$1")
                shift
            fi
            continue
            ;;
        --hd=*)
            run_viewer_args+=("$option")
            continue
            ;;
        --seed=* | --size=* | --preset=*)
            value="${option#*=}"
            option="${option%%=*}"
            ;;
        --seed | --size | --preset)
            if [ $# -eq 0 ]; then
                echo "run.sh: $option needs a value (see ./run.sh --help)" >&2
                return 2
            fi
            value="$1"
            shift
            ;;
        *)
            if run_viewer_option "$option"; then
                run_viewer_args+=("$option")
                continue
            fi
            if run_viewer_option "${option%%=*}" valued && [ "$option" != "${option%%=*}" ]; then
                run_viewer_args+=("$option") # --name=value
                continue
            fi
            if run_viewer_option "$option" valued; then
                if [ $# -eq 0 ]; then
                    echo "run.sh: $option needs a value (see ./run.sh --help)" >&2
                    return 2
                fi
                run_viewer_args+=("$option" "$1")
                shift
                continue
            fi
            echo "run.sh: unknown argument \"$option\" (see ./run.sh --help)" >&2
            return 2
            ;;
        esac
        case "$option" in
        --preset)
            run_preset="$value"
            preset_given=1
            ;;
        --seed)
            seed="$(run_whole_number "$value")"
            if [ -z "$seed" ] ||
                ! run_number_within "$seed" -9223372036854775808 18446744073709551615; then
                echo "run.sh: --seed needs a whole number -9223372036854775808..18446744073709551615, not \"$value\"" >&2
                return 2
            fi
            ;;
        --size)
            size="$(run_whole_number "$value")"
            if [ -z "$size" ] || ! run_number_within "$size" 16 8192; then
                echo "run.sh: --size needs a whole number 16..8192, not \"$value\"" >&2
                return 2
            fi
            ;;
        esac
    done
    if ! printf '%s\n' "${run_presets[@]}" | grep -qxF -- "$run_preset"; then
        echo "run.sh: unknown preset \"$run_preset\" (see ./run.sh --help)" >&2
        return 2
    fi
    run_dir="maps/$run_preset"
    if [ "$seed" != 1 ] || [ "$size" != 1024 ]; then
        run_dir="maps/$run_preset-$seed-$size"
    fi
    run_mapgen_args=(--preset "$run_preset" --seed "$seed" --size "$size")
    return 0
}

# The build's output without the lines it prints when a target is up to date ("Built target",
# make's dependency scan, ninja's "no work to do"): a build that does nothing prints nothing.
run_build_lines() {
    grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies of target |^ninja: no work to do' ||
        true
}
