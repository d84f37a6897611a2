#!/usr/bin/env bash
# Soak: flyover-headless flies a generated script of random flying (every control, sky views
# included) over small generated maps, and must end with exit status 0 and the rate line, with
# its own memory (anonymous resident pages, RssAnon) at no point higher than just after the first
# frames: nothing grows per frame. (The peak of all resident pages, VmHWM, also counts the pages of
# the program's files and libraries, which the kernel maps in more widely as other processes bring
# them into the page cache: it grew by up to 2 MB in runs beside the other tests.)
#
#   soak.sh BIN [FRAMES]      FRAMES, or $FLYOVER_SOAK_FRAMES, default 10000 (the quick form)
#   FLYOVER_SOAK_FRAMES=200000 bash tests/integration/soak.sh build/bin     (the long form)
set -euo pipefail
bin="$(cd "$1" && pwd)"
frames="${2:-${FLYOVER_SOAK_FRAMES:-10000}}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/flyover-mapgen" --preset islands --seed 3 --size 48 --out . > /dev/null
python3 "$here/random_flight.py" "$frames" 7 --every-key --shot 2 early.png --shot "$frames" last.png > soak.script

# Runs the program, samples its anonymous memory every 20 ms, takes the value just after the shot
# of frame 2 as the baseline and the largest value after it as the final one.
python3 - "$bin/flyover-headless" soak.script <<'PY'
import os, subprocess, sys, time

def anonymous_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None

started = time.time()
child = subprocess.Popen([sys.argv[1], sys.argv[2]], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
baseline = final = None
while child.poll() is None:
    value = anonymous_kib(child.pid)
    if value is not None:
        if baseline is None and os.path.exists("early.png"):
            baseline = value
        elif baseline is not None:
            final = value if final is None else max(final, value)
    time.sleep(0.02)
out, err = child.communicate()
seconds = time.time() - started
print(out.decode(), end="")
print(err.decode(), end="", file=sys.stderr)
if child.returncode != 0:
    sys.exit(f"FAIL: exit status {child.returncode}")
# The program's clock counts whole seconds from its first frame, after start-up: only a run
# well over a second long is sure to span two of them.
if not out.decode().endswith("Frames/Second\n") and seconds >= 3:
    sys.exit("FAIL: no rate line")
if not os.path.exists("last.png"):
    sys.exit("FAIL: the shot of the last frame is missing")
if baseline is None or final is None:
    print(f"PASS (ran {seconds:.1f} s, too short to sample its memory)")
    sys.exit(0)
growth = final - baseline
print(f"own memory after frame 2: {baseline} KiB, at most after it: {final} KiB ({seconds:.1f} s)")
if growth > 1024:
    sys.exit(f"FAIL: the program's own memory grew by {growth} KiB during the flight")
print("PASS")
PY
