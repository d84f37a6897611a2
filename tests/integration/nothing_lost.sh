#!/usr/bin/env bash
# Nothing lost, nothing hung: shots and landscapes that cannot be written, signals in the middle
# of a write, too little memory, standard output that fails, and image files that are not files.
# Each case builds its fixture, runs one program and checks the exit status, the message, that
# every file that was there before is byte for byte what it was, and that no temporary file is
# left. Cases that need root (a small tmpfs for a full disk), strace (a signal or a failure at a
# chosen system call) or a build without the address sanitizer (memory limits) say why they skip.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
mounts=()
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    for m in "${mounts[@]}"; do umount "$m" 2> /dev/null || true; done
    for f in "$work/shot/fixed.png" "$work/rn/COLOR.PCX"; do
        [ -f "$f" ] && chattr -i "$f" 2> /dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
python3 "$here/whole_program.py" fixture "$work/maps"
headless="$bin/flyover-headless"
mapgen="$bin/flyover-mapgen"

# What this machine allows.
can_mount=0
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/probe"
    if mount -t tmpfs -o size=64k tmpfs "$work/probe" 2> /dev/null; then
        can_mount=1
        umount "$work/probe"
    fi
fi
have_strace=0
strace -f -o /dev/null true 2> /dev/null && have_strace=1
sanitized=0
grep -q __asan_init "$headless" && sanitized=1

# A small tmpfs of `size` at a new folder, which `disk` names.
small_disk() {
    disk="$work/disk$((${#mounts[@]} + 1))"
    mkdir "$disk"
    mount -t tmpfs -o "size=$1" tmpfs "$disk"
    mounts+=("$disk")
}

# Every entry under a folder with its content (files), kind and target (anything else).
snapshot() {
    (cd "$1" && find . -mindepth 1 \( -type f -exec md5sum {} + \) -o -printf '%p %y %l\n' | sort)
}
leftovers() { find "$1" \( -name '*.part' -o -name '*.kept' \) -print; }

# Runs "$@" in folder $1 under a 60 s guard; sets status, out, err. A hang shows as status 124.
run_in() {
    local folder="$1"
    shift
    status=0
    # (The shell's own word on a child ended by a signal is not wanted here.)
    (cd "$folder" && timeout 60 "$@" > "$work/out.txt" 2> "$work/err.txt") 2> /dev/null || status=$?
    out="$(cat "$work/out.txt")"
    err="$(cat "$work/err.txt")"
}

# The checks every case makes: status, message, what was there before, no temporary file.
# `before` is a snapshot taken before the run; names in $changed (space separated) may differ.
check_case() {
    local label="$1" folder="$2" want_status="$3" want_message="$4" before="$5" changed="${6:-}"
    [ "$status" -eq "$want_status" ] || fail "$label: exit status $status, expected $want_status [$err]"
    if [ -n "$want_message" ]; then
        [[ "$err" == *"$want_message"* ]] || fail "$label: said [$err], expected [$want_message]"
    fi
    local after
    after="$(snapshot "$folder")"
    for name in $changed; do
        before="$(grep -v "[ /]${name}\( \|$\)" <<< "$before" || true)"
        after="$(grep -v "[ /]${name}\( \|$\)" <<< "$after" || true)"
    done
    [ "$before" == "$after" ] || fail "$label: files changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    [ -z "$(leftovers "$folder")" ] || fail "$label: left $(leftovers "$folder" | tr '\n' ' ')"
}

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ]; }

# === Shots that cannot be written: reported at once, the run goes on, exit status 3. ========
# name | set-up in the folder | shot name | status | message
shot_cases=(
    "missing folder||no/such/folder/a.png|3|No such file or directory"
    "name is a directory|mkdir d.png|d.png|3|Is a directory"
    "name is a FIFO|mkfifo f.png|f.png|3|not a regular file"
    "link to a device|ln -s /dev/full dev.png|dev.png|3|not a regular file"
    "link to nothing|ln -s gone.png dangling.png|dangling.png|3|No such file or directory"
    "link to a regular file|echo old > real.png; ln -s real.png link.png|link.png|0|"
    "existing shot replaced|echo old > old.png; chmod 640 old.png|old.png|0|"
)
# Names at the longest a folder entry may be (255 bytes here), and 11 bytes short of it: the
# temporary name beside them must still fit.
longest="$(printf 'n%.0s' $(seq 251)).png"
near_longest="$(printf 'm%.0s' $(seq 240)).png"
shot_cases+=(
    "name of the longest length||$longest|0|"
    "name 11 bytes short of the longest|echo old > $near_longest|$near_longest|0|"
)
# As root, a device node of its own named like a shot, and an immutable file where the file
# system has the attribute.
can_chattr=0
if [ "$(id -u)" -eq 0 ]; then
    shot_cases+=("name is a device node|mknod full.png c 1 7|full.png|3|not a regular file")
    echo x > "$work/attr" && chattr +i "$work/attr" 2> /dev/null && can_chattr=1
    chattr -i "$work/attr" 2> /dev/null || true
else
    skip "shot over a device node: making one needs root"
    # Root may write anything; anyone else may not replace a read-only file.
    shot_cases+=("read-only file|echo old > ro.png; chmod 444 ro.png|ro.png|3|Permission denied")
fi
if [ "$can_chattr" -eq 1 ]; then
    shot_cases+=("immutable file|echo old > fixed.png; chattr +i fixed.png|fixed.png|3|Operation not permitted")
else
    skip "shot over an immutable file: chattr +i needs root and a file system that has it"
fi
device_before="$(stat -c '%F %t:%T' /dev/full)"
for case in "${shot_cases[@]}"; do
    IFS='|' read -r label setup name want_status want_message <<< "$case"
    dir="$work/shot"
    rm -rf "$dir" && cp -r "$work/maps" "$dir"
    (cd "$dir" && eval "$setup")
    printf 'at 1 shot %s\nat 2 shot after.png\n' "$name" > "$dir/run.script"
    before="$(snapshot "$dir")"
    run_in "$dir" "$headless" run.script
    changed="after.png"
    [ "$label" == "link to a regular file" ] && changed="after.png real.png"
    [ "$label" == "existing shot replaced" ] && changed="after.png old.png"
    [[ "$label" == *longest* ]] && changed="after.png $name"
    check_case "shot, $label" "$dir" "$want_status" "$want_message" "$before" "$changed"
    [ -e "$dir/fixed.png" ] && chattr -i "$dir/fixed.png"
    [ -f "$dir/after.png" ] || fail "shot, $label: the run did not go on to the next shot"
    case "$label" in
    "link to a regular file")
        [ -L "$dir/link.png" ] && [ "$(readlink "$dir/link.png")" == real.png ] ||
            fail "shot, $label: the link was replaced"
        is_png "$dir/real.png" || fail "shot, $label: the file the link names is not the shot" ;;
    *longest*)
        is_png "$dir/$name" || fail "shot, $label: not written" ;;
    "existing shot replaced")
        is_png "$dir/old.png" || fail "shot, $label: not replaced"
        [ "$(stat -c %a "$dir/old.png")" == 640 ] || fail "shot, $label: permissions not kept" ;;
    esac
done
[ "$(stat -c '%F %t:%T' /dev/full)" == "$device_before" ] || fail "shot: /dev/full was touched"

# A full disk: the shot over an existing notes.png fails, notes.png stays.
if [ "$can_mount" -eq 1 ]; then
    small_disk 64k
    head -c 40000 /dev/urandom > "$disk/notes.png"
    head -c 20000 /dev/urandom > "$disk/filler"
    printf 'at 1 shot %s/notes.png\nat 1 shot %s/other.png\n' "$disk" "$disk" > "$work/maps/full.script"
    before="$(snapshot "$disk")"
    run_in "$work/maps" "$headless" full.script
    check_case "shot, full disk" "$disk" 3 "No space left on device" "$before"
else
    skip "shot on a full disk: mounting a small tmpfs needs root"
fi

# A file size limit: the write fails with EFBIG instead of SIGXFSZ ending the run.
dir="$work/shot" && rm -rf "$dir" && cp -r "$work/maps" "$dir"
echo old > "$dir/limited.png"
printf 'at 1 shot limited.png\n' > "$dir/run.script"
before="$(snapshot "$dir")"
status=0
(cd "$dir" && ulimit -f 4 && timeout 60 "$headless" run.script > "$work/out.txt" 2> "$work/err.txt") || status=$?
err="$(cat "$work/err.txt")"
check_case "shot, file size limit" "$dir" 3 "File too large" "$before"

# A signal while the shot is written (at its first write): the process ends by that signal,
# the old picture stays and no partial one is left.
if [ "$have_strace" -eq 1 ]; then
    for sig in TERM INT HUP; do
        dir="$work/shot" && rm -rf "$dir" && cp -r "$work/maps" "$dir"
        echo old > "$dir/view.png"
        printf 'at 1 shot view.png\n' > "$dir/run.script"
        before="$(snapshot "$dir")"
        run_in "$dir" strace -f -o /dev/null -e trace=write -e inject=write:signal=SIG$sig:when=1 \
            "$headless" run.script
        check_case "shot, SIG$sig while writing" "$dir" $((128 + $(kill -l $sig))) "" "$before"
    done
else
    skip "signals during a shot: strace cannot run here"
fi

# === flyover-mapgen: the folder keeps the whole old set or gets the whole new set. ============
old_set="$work/old-set"
"$mapgen" --size 32 --seed 1 --out "$old_set" > /dev/null
new_set="$work/new-set"
"$mapgen" --size 32 --seed 2 --out "$new_set" > /dev/null
# name | set-up in the landscape folder rn | command (run in $work) | status | message
mapgen_cases=(
    "COLOR.PCX is a directory|rm COLOR.PCX; mkdir COLOR.PCX|--out rn|2|cannot write \"rn/COLOR.PCX\": Is a directory"
    "SKY.PCX is a FIFO|rm SKY.PCX; mkfifo SKY.PCX|--out rn|2|cannot write \"rn/SKY.PCX\": not a regular file"
    "ALTITUDE.PCX links to a device|rm ALTITUDE.PCX; ln -s /dev/full ALTITUDE.PCX|--out rn|2|not a regular file"
    "HEIGHTS.PNG is a directory|rm HEIGHTS.PNG; mkdir HEIGHTS.PNG|--out rn|2|cannot write \"rn/HEIGHTS.PNG\": Is a directory"
    "SKY.PNG is a FIFO|rm SKY.PNG; mkfifo SKY.PNG|--out rn|2|cannot write \"rn/SKY.PNG\": not a regular file"
    "--out is a file|:|--out rn/SKY.PCX|2|cannot make the directory \"rn/SKY.PCX\": Not a directory"
    "--out under a file|:|--out rn/SKY.PCX/deeper|2|cannot make the directory \"rn/SKY.PCX/deeper\": Not a directory"
)
[ "$can_chattr" -eq 1 ] && mapgen_cases+=(
    "COLOR.PCX is immutable|chattr +i COLOR.PCX|--out rn|2|cannot write \"rn/COLOR.PCX\": Operation not permitted")
for case in "${mapgen_cases[@]}"; do
    IFS='|' read -r label setup args want_status want_message <<< "$case"
    rm -rf "$work/rn" && cp -r "$old_set" "$work/rn"
    (cd "$work/rn" && eval "$setup")
    before="$(snapshot "$work/rn")"
    # shellcheck disable=SC2086
    run_in "$work" "$mapgen" --size 32 --seed 2 $args
    check_case "mapgen, $label" "$work/rn" "$want_status" "$want_message" "$before"
    [ "$can_chattr" -eq 1 ] && [ -f "$work/rn/COLOR.PCX" ] && chattr -i "$work/rn/COLOR.PCX"
done

# Failures and signals at a chosen system call, through strace.
# name | strace options | status | message | the set afterwards | a folder --out made afterwards
# (a set is six files, the three PCX files and the three PNG files; without old files there is
# nothing to keep aside, so fewer renames happen there)
strace_cases=(
    "third rename fails|-e trace=rename -e inject=rename:error=EIO:when=3|2|Input/output error|old|gone"
    "no hard links, second rename fails|-e trace=link,rename -e inject=link:error=EPERM -e inject=rename:error=EIO:when=8|2|Input/output error|old|new"
    "SIGTERM while writing|-e trace=write -e inject=write:signal=SIGTERM:when=2|143||old|gone"
    "SIGINT while writing|-e trace=write -e inject=write:signal=SIGINT:when=20|130||old|gone"
    "SIGTERM at the first rename|-e trace=rename -e inject=rename:signal=SIGTERM:when=1|143||new|new"
    "SIGHUP at the last rename|-e trace=rename -e inject=rename:signal=SIGHUP:when=6|129||new|new"
)
if [ "$have_strace" -eq 1 ]; then
    for case in "${strace_cases[@]}"; do
        IFS='|' read -r label options want_status want_message want_set want_fresh <<< "$case"
        rm -rf "$work/rn" && cp -r "$old_set" "$work/rn"
        before="$(snapshot "$work/rn")"
        # shellcheck disable=SC2086
        run_in "$work" strace -f -o /dev/null $options "$mapgen" --size 32 --seed 2 --out rn
        if [ "$want_set" == old ]; then
            check_case "mapgen, $label" "$work/rn" "$want_status" "$want_message" "$before"
        else
            check_case "mapgen, $label" "$work/rn" "$want_status" "$want_message" \
                "$(snapshot "$new_set")" "SKY.PCX ALTITUDE.PCX COLOR.PCX"
            diff -r "$new_set" "$work/rn" > /dev/null || fail "mapgen, $label: not the whole new set"
        fi
        # The same into a folder that does not exist yet: it is gone again unless the set is in.
        rm -rf "$work/fresh"
        run_in "$work" strace -f -o /dev/null $options "$mapgen" --size 32 --seed 2 --out fresh/a/b
        if [ "$want_fresh" == gone ]; then
            [ ! -e "$work/fresh" ] || fail "mapgen, $label: left the folder it made: $(find "$work/fresh")"
        else
            diff -r "$new_set" "$work/fresh/a/b" > /dev/null || fail "mapgen, $label, new folder: not the new set"
        fi
    done
else
    skip "failures and signals at a chosen system call: strace cannot run here"
fi

# A full disk, into an old set and into folders --out makes.
if [ "$can_mount" -eq 1 ]; then
    # Room for the old set and the filler, and some 400 kB more: far from the new set.
    small_disk "$(($(du -sk "$old_set" | cut -f1) + 700))k"
    cp -r "$old_set" "$disk/rn"
    head -c 300000 /dev/urandom > "$disk/filler"
    before="$(snapshot "$disk")"
    run_in "$disk" "$mapgen" --size 32 --seed 2 --out rn
    check_case "mapgen, full disk over an old set" "$disk" 2 "No space left on device" "$before"
    run_in "$disk" "$mapgen" --size 32 --seed 2 --out new/a/b
    check_case "mapgen, full disk into new folders" "$disk" 2 "No space left on device" "$before"
else
    skip "mapgen on a full disk: mounting a small tmpfs needs root"
fi

# === Standard output that cannot be written: the reason on stderr, a failing status. ========
# A script long enough for the frame-rate line: the run must span a change of the clock's
# second whenever it starts, so its frames must take well over a second.
frames=20000
for _ in 1 2 3 4 5 6 7; do
    printf 'at %d press Up\n' "$frames" > "$work/maps/long.script"
    started=$(date +%s%N)
    run_in "$work/maps" "$headless" long.script
    [ $(( ($(date +%s%N) - started) / 1000000 )) -ge 1500 ] && break
    frames=$((frames * 2))
done
[[ "$out" == *Frames/Second* ]] || fail "no frame-rate line after $frames frames"
# name | how standard output is redirected | status | message
stdout_cases=(
    "full device|>/dev/full|No space left on device"
    "closed|>&-|Bad file descriptor"
    "pipe whose reader has gone||Broken pipe"
)
for case in "${stdout_cases[@]}"; do
    IFS='|' read -r label redirect want_message <<< "$case"
    for program in headless mapgen; do
        before="$(snapshot "$work/maps")"
        status=0
        if [ "$program" == headless ]; then
            command=("$headless" long.script)
            want_status=3
        else
            command=("$mapgen" --size 16 --out "$work/summary")
            want_status=2
        fi
        if [ "$label" == "pipe whose reader has gone" ]; then
            # The reader ends long before anything is written: the write meets EPIPE.
            (cd "$work/maps" && { s=0; "${command[@]}" 2> "$work/err.txt" || s=$?; echo $s > "$work/status.txt"; } | true)
            status="$(cat "$work/status.txt")"
        else
            (cd "$work/maps" && eval "\"\${command[@]}\" $redirect 2> \"$work/err.txt\"") || status=$?
        fi
        err="$(cat "$work/err.txt")"
        check_case "$program, standard output $label" "$work/maps" "$want_status" \
            "cannot write to standard output: $want_message" "$before"
        if [ "$program" == mapgen ]; then
            [ -f "$work/summary/COLOR.PCX" ] || fail "mapgen, standard output $label: files not written"
            rm -rf "$work/summary"
        fi
    done
done
# --help into a full device.
run_in "$work" sh -c "\"$headless\" --help > /dev/full"
[ "$status" -eq 2 ] && [[ "$err" == *"No space left on device"* ]] ||
    fail "headless --help into /dev/full: status $status, said [$err]"

# The viewer: ended by SIGTERM like Esc, its frame-rate line into a full device.
if [ -x "$bin/flyover" ] && command -v Xvfb > /dev/null; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display.num" 2> /dev/null &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$work/display.num" ] && break; sleep 0.1; done
    if [ -s "$work/display.num" ]; then
        (cd "$work/maps" && DISPLAY=":$(head -n 1 "$work/display.num")" SDL_VIDEODRIVER=x11 \
            exec "$bin/flyover" > /dev/full 2> "$work/err.txt") &
        viewer=$!
        sleep 2.5
        kill -TERM "$viewer"
        status=0
        wait "$viewer" || status=$?
        err="$(cat "$work/err.txt")"
        [ "$status" -eq 3 ] && [[ "$err" == *"cannot write to standard output: No space left on device"* ]] ||
            fail "viewer, standard output full: status $status, said [$err]"
    else
        skip "viewer's standard output: Xvfb did not start"
    fi
else
    skip "viewer's standard output: no viewer or no Xvfb"
fi

# === Too little memory: one line, status 2, nothing written. ================================
if [ "$sanitized" -eq 0 ]; then
    # name | address space in KiB | command (run in the maps folder) | message
    # (The headless machine's programs map some 200 MB of their own and their libraries before
    # main: its limit leaves room for that.)
    memory_cases=(
        "mapgen 8192 in 1.5 GB|1500000|$mapgen --size 8192 --out $work/big|not enough memory for maps of 8192 x 8192"
        "mapgen 2048 in 100 MB|100000|$mapgen --size 2048 --out $work/big/a|not enough memory for maps of 2048 x 2048"
        "headless, 2,000,000-line script in 300 MB|300000|$headless huge.script|not enough memory"
    )
    python3 -c "
import sys
with open(sys.argv[1], 'w') as f:
    f.write('at 1 shot huge.png\n')
    f.writelines('at %d press Up\n' % n for n in range(2, 2000001))
" "$work/maps/huge.script"
    for case in "${memory_cases[@]}"; do
        IFS='|' read -r label limit command want_message <<< "$case"
        before="$(snapshot "$work/maps")"
        status=0
        # shellcheck disable=SC2086
        (cd "$work/maps" && ulimit -v "$limit" && timeout 60 $command > "$work/out.txt" 2> "$work/err.txt") || status=$?
        err="$(cat "$work/err.txt")"
        check_case "memory, $label" "$work/maps" 2 "$want_message" "$before"
        [ "$(wc -l < "$work/err.txt")" -eq 1 ] || fail "memory, $label: more than one line: [$err]"
        [ ! -e "$work/big" ] || fail "memory, $label: made $work/big"
    done
    rm -f "$work/maps/huge.script"
else
    skip "memory limits: the address sanitizer reserves more address space than any limit here"
fi

# === Image files that are not regular files, and a sky too large: refused at once. ==========
# name | set-up in the folder | message on standard output
python3 - "$work/claim.pcx" << 'PY'
import struct, sys
header = bytearray(128)
header[0:4] = bytes([10, 5, 1, 8])
struct.pack_into("<HHHH", header, 4, 0, 0, 65534, 65534)
header[65] = 1
struct.pack_into("<HH", header, 66, 65535, 1)
# A short body of long runs, then the palette trailer: the header claims 65535 x 65535.
with open(sys.argv[1], "wb") as f:
    f.write(bytes(header) + bytes([0xFF, 7]) * 4000 + bytes([12]) + bytes(768))
PY
image_cases=(
    "SKY.PCX is a FIFO|rm SKY.PCX; mkfifo SKY.PCX|Unable to read file \"SKY.PCX\""
    "SKY.PCX links to a device|rm SKY.PCX; ln -s /dev/zero SKY.PCX|Unable to read file \"SKY.PCX\""
    "ALTITUDE.PCX is a directory|rm ALTITUDE.PCX; mkdir ALTITUDE.PCX|Unable to read file \"ALTITUDE.PCX\""
    "sky claims 65535 x 65535|cp \"$work/claim.pcx\" SKY.PCX|\"SKY.PCX\" is 65535 x 65535 pixels: the sky picture must be less than 32768 pixels in each direction"
)
for case in "${image_cases[@]}"; do
    IFS='|' read -r label setup want_message <<< "$case"
    dir="$work/images"
    rm -rf "$dir" && cp -r "$work/maps" "$dir"
    (cd "$dir" && eval "$setup")
    printf 'at 1 shot shot.png\n' > "$dir/run.script"
    before="$(snapshot "$dir")"
    status=0
    limit=unlimited
    [ "$sanitized" -eq 0 ] && limit=500000 # far less than the 4 GB the claim asks for
    (cd "$dir" && ulimit -v "$limit" && timeout 20 "$headless" run.script > "$work/out.txt" 2> "$work/err.txt") || status=$?
    out="$(cat "$work/out.txt")"
    err=""
    check_case "images, $label" "$dir" 1 "" "$before"
    [ "$out" == "$want_message" ] || fail "images, $label: printed [$out], expected [$want_message]"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
