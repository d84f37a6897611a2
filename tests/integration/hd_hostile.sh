#!/usr/bin/env bash
# The HD picture's workers against a hostile user. Every worker blocks SIGTERM, SIGHUP and SIGINT,
# so that the main thread's handling is the classic picture's: such a signal at a random moment
# while flyover-headless --hd writes shots on 8 threads leaves no .part or .kept file and ends
# the run by that signal (60 runs). Under an address-space limit that leaves room for few
# threads the shots are still the HD frame, the same as with all threads, with exit status 0.
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
headless="$bin/flyover-headless"
python3 "$here/whole_program.py" fixture "$work/maps"
cd "$work/maps"
{
    echo "at 1 press Up"
    for f in $(seq 2 40); do echo "at $f shot s$((f % 4)).png"; done
} > shots.script

# Every thread but the main one blocks SIGHUP, SIGINT and SIGTERM (bits 0, 1 and 14 of SigBlk)
# for the whole run: a process-directed signal can only be taken by the main thread, which
# holds it while a shot's files are committed.
"$headless" --hd 1280x720 --threads 8 shots.script > /dev/null 2>&1 &
pid=$!
sleep 0.5
threads=0
for task in /proc/"$pid"/task/*; do
    tid="${task##*/}"
    [ "$tid" == "$pid" ] && continue
    threads=$((threads + 1))
    blocked="$(awk '/^SigBlk/ {print $2}' "$task/status" 2> /dev/null || true)"
    [ -z "$blocked" ] && continue # the thread ended meanwhile
    (((16#$blocked & 16#4003) == 16#4003)) || fail "worker $tid takes signals (SigBlk $blocked)"
done
[ "$threads" -ge 7 ] || fail "only $threads worker threads seen"
kill -s TERM "$pid" 2> /dev/null || true
wait "$pid" || true
rm -f ./*.part ./*.kept

# Signals at random moments: 60 runs, the signal and the moment drawn for each.
signals=(TERM HUP INT)
for run in $(seq 60); do
    sig=${signals[$((RANDOM % 3))]}
    delay=$(printf '0.%03d' $((RANDOM % 500 + 20)))
    status=0
    "$headless" --hd 1280x720 --threads 8 shots.script > /dev/null 2> "$work/err.txt" &
    pid=$!
    sleep "$delay"
    kill -s "$sig" "$pid" 2> /dev/null || true
    wait "$pid" || status=$?
    left="$(find . \( -name '*.part' -o -name '*.kept' \) -print)"
    [ -z "$left" ] || fail "run $run, SIG$sig after ${delay}s: left $left"
    if [ "$status" -ne 0 ] && [ "$status" -ne $((128 + $(kill -l "$sig"))) ]; then
        fail "run $run, SIG$sig after ${delay}s: status $status: $(cat "$work/err.txt")"
    fi
    rm -f ./*.part ./*.kept
done

# Few threads: the shot under a limit equals the one without.
sanitized=0
if ldd "$headless" 2> /dev/null | grep -q libasan; then sanitized=1; fi
printf 'at 3 shot few.png\n' > few.script
"$headless" --hd 640x360 --threads 8 few.script > /dev/null
mv few.png all.png
if [ "$sanitized" -eq 0 ]; then
    # The program's own memory and a little more, far less than 8 threads' stacks.
    status=0
    (ulimit -v 250000 && "$headless" --hd 640x360 --threads 32 few.script > /dev/null 2> "$work/err.txt") ||
        status=$?
    [ "$status" -eq 0 ] || fail "few threads: status $status: $(cat "$work/err.txt")"
    cmp -s few.png all.png || fail "few threads: the shot differs from the one on all threads"
else
    echo "SKIP: an address-space limit under the address sanitizer"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
