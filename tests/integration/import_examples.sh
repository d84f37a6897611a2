#!/usr/bin/env bash
# flyover-import-examples, the made-up inputs of flyover-import's examples: it makes its folder
# (maps/examples by default, any missing folders of a DIR given), writes both files whole and
# the same every time, answers --help and --version, and refuses bad arguments and places it
# cannot write with one line of its own (no GDAL lines), leaving nothing behind.
set -euo pipefail
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"
examples="$bin/flyover-import-examples"

# run ARGS...: runs it in a fresh folder "here", keeping status, out and err.
run() {
    rm -rf here && mkdir here
    status=0
    (cd here && "$examples" "$@") > out.txt 2> err.txt || status=$?
    out="$(cat out.txt)"
    err="$(cat err.txt)"
}
# The two files in a folder: a 1024 x 1024 16-bit grey PNG, and a 1201 x 1201 16-bit tile.
check_files() {
    local dir="$1" what="$2"
    [ "$(head -c 8 "$dir/hills.png" 2> /dev/null | od -A n -t x1 | tr -d ' ')" = "89504e470d0a1a0a" ] ||
        { fail "$what: no PNG in $dir/hills.png"; return; }
    # The IHDR chunk: width, height, bit depth 16, colour type 0 (grey).
    [ "$(od -A n -j 16 -N 10 -t x1 "$dir/hills.png" | tr -d ' ')" = "00000400000004001000" ] ||
        fail "$what: hills.png is not 1024 x 1024 16-bit grey"
    [ "$(stat -c %s "$dir/N45E006.hgt")" -eq $((1201 * 1201 * 2)) ] || fail "$what: N45E006.hgt has the wrong size"
}

# Where the files go | arguments | where they must be
places=(
    "default folder||maps/examples"
    "a folder given|land|land"
    "folders made on the way|a/b/c/|a/b/c"
    "after --|-- -odd|-odd"
)
for case in "${places[@]}"; do
    IFS='|' read -r name args dir <<< "$case"
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq 0 ] || { fail "$name: exit status $status, said [$err]"; continue; }
    [ -z "$err" ] || fail "$name: said [$err]"
    check_files "here/$dir" "$name"
    [ "$out" = "Wrote $dir/hills.png and $dir/N45E006.hgt" ] || fail "$name: printed [$out]"
    [ "$(cd here && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = "./$dir/N45E006.hgt ./$dir/hills.png " ] ||
        fail "$name: wrote $(cd here && find . -type f)"
done

# The same files every time: a second run over the first changes no byte.
run land
cp -r here/land first
run land
cmp -s first/hills.png here/land/hills.png && cmp -s first/N45E006.hgt here/land/N45E006.hgt ||
    fail "a second run wrote other files"

run --help
[ "$status" -eq 0 ] && [[ "$out" == "usage: flyover-import-examples [DIR]"* ]] || fail "--help: status $status, printed [$out]"
[ -z "$(ls here)" ] || fail "--help made $(ls here)"
run --version
[[ "$status" -eq 0 && "$out" =~ ^flyover-import-examples\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed [$out]"

# Refused, with exit status 2, one line of ours (and the usage for a bad argument), no GDAL
# line, and no file written: what is set up | arguments | a part of the message.
refused=(
    "||unknown argument \"--out\" (see --help)|--out x"
    "||one folder only|a b"
    "||the folder's name is empty|"
    "file f|f|cannot make the folder \"f\": a file of that name is in the way|f"
    "file f|f/sub|cannot make the folder \"f/sub\": a file of that name is in the way|f/sub"
    "folder d/N45E006.hgt|d|cannot write \"d/N45E006.hgt\": Is a directory|d"
    "folder d/hills.png|d|cannot write \"d/hills.png\": Is a directory|d"
)
for case in "${refused[@]}"; do
    IFS='|' read -r setup _ message args <<< "$case"
    rm -rf here && mkdir here
    case "$setup" in
    "file "*) touch "here/${setup#file }" ;;
    "folder "*) mkdir -p "here/${setup#folder }" ;;
    esac
    before="$(cd here && find . | sort)"
    status=0
    if [ -z "$args" ] && [ -z "$setup" ]; then
        (cd here && "$examples" "") > out.txt 2> err.txt || status=$?
    else
        # shellcheck disable=SC2086
        (cd here && "$examples" $args) > out.txt 2> err.txt || status=$?
    fi
    err="$(cat err.txt)"
    [ "$status" -eq 2 ] || fail "[$args]: exit status $status, expected 2"
    [[ "$err" == "flyover-import-examples: $message"* ]] || fail "[$args]: said [$err]"
    [[ "$err" != *ERROR* ]] || fail "[$args]: a GDAL line: [$err]"
    [ "$(cd here && find . | sort)" = "$before" ] || fail "[$args]: left $(cd here && find . | sort)"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
