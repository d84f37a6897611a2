#!/usr/bin/env bash
# flyover-mapgen's progress line: on standard error when that is a terminal (rewritten in
# place, cleared at the end, the summary on standard output untouched), and not a byte of it
# into a file or a pipe; the summary names the files written.
set -euo pipefail
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Standard error into a file: nothing there.
"$bin/flyover-mapgen" --size 64 --out "$work/file" > "$work/out.txt" 2> "$work/err.txt"
[ ! -s "$work/err.txt" ] || fail "standard error into a file got [$(cat "$work/err.txt")]"
grep -q "alpine, seed 1, 64 x 64" "$work/out.txt" || fail "summary: [$(cat "$work/out.txt")]"
# The summary names the files it wrote, every one of them and no other.
named="$(sed -n 's/^alpine, seed 1, 64 x 64: \(.*\) in .*$/\1/p' "$work/out.txt" | tr -d ' ' |
    tr ',' '\n' | sort | tr '\n' ' ')"
written="$(find "$work/file" -mindepth 1 -printf "%f\n" | sort | tr "\n" " ")"
[ "$named" = "$written" ] || fail "the summary names [$named], the folder holds [$written]"

# Standard error on a terminal (a pseudo-terminal), standard output into a file.
python3 - "$bin/flyover-mapgen" "$work" <<'PY' || failures=$((failures + 1))
import os, pty, subprocess, sys
program, work = sys.argv[1], sys.argv[2]
master, slave = pty.openpty()
with open(f"{work}/tty-out.txt", "wb") as out:
    child = subprocess.Popen([program, "--size", "64", "--preset", "canyon", "--out", f"{work}/tty"],
                             stdout=out, stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
status = child.wait()
text = seen.decode()
problems = []
if status != 0:
    problems.append(f"exit status {status}")
if "\rflyover-mapgen: canyon, 64 x 64: step 1 of 8, relief ..." not in text:
    problems.append("no first step")
if "step 8 of 8, writing the files ..." not in text:
    problems.append("no writing step")
if not text.endswith("\r\033[K"):
    problems.append("the line is not cleared at the end")
if "\n" in text:
    problems.append("the progress line ends lines")
if "canyon, seed 1, 64 x 64" not in open(f"{work}/tty-out.txt").read():
    problems.append("summary missing on standard output")
for p in problems:
    print(f"FAIL: terminal: {p}; standard error was {text!r}")
sys.exit(1 if problems else 0)
PY

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
