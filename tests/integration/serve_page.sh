#!/usr/bin/env bash
# The page's server (scripts/serve_page.py, ./web.sh) on the loopback: its settings from the
# environment refused in one line when they are no number in range (no traceback), the ports it
# tries never past 65535, and a null byte refused in a request's path but not in its query (the
# page's own address parameters).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
serve="$(cd "$here/../.." && pwd)/scripts/serve_page.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir "$work/site" && echo '<!doctype html><title>t</title>' > "$work/site/index.html"

# setting=value | status | a part of the line
settings=(
    "FLYOVER_WEB_FIRST_PORT=abc|2|FLYOVER_WEB_FIRST_PORT takes a whole number, 1 to 65535 (not \"abc\")"
    "FLYOVER_WEB_FIRST_PORT=70000|2|FLYOVER_WEB_FIRST_PORT takes a whole number"
    "FLYOVER_WEB_FIRST_PORT=80.5|2|FLYOVER_WEB_FIRST_PORT takes a whole number"
    "FLYOVER_WEB_IDLE_SECONDS=soon|2|FLYOVER_WEB_IDLE_SECONDS takes a number, 0.1 to 86400 (not \"soon\")"
    "FLYOVER_WEB_IDLE_SECONDS=nan|2|FLYOVER_WEB_IDLE_SECONDS takes a number"
    "FLYOVER_WEB_IDLE_SECONDS=-1|2|FLYOVER_WEB_IDLE_SECONDS takes a number"
)
for case in "${settings[@]}"; do
    IFS='|' read -r assignment expected said <<< "$case"
    status=0
    env "$assignment" timeout 10 python3 "$serve" "$work/site" > "$work/out.txt" 2> "$work/err.txt" ||
        status=$?
    [ "$status" -eq "$expected" ] || fail "[$assignment]: status $status, expected $expected"
    if [ "$(wc -l < "$work/err.txt")" -ne 1 ] || ! grep -qF -- "$said" "$work/err.txt"; then
        fail "[$assignment]: said [$(cat "$work/err.txt")]"
    fi
done

# The last port taken and the search starting there: none past it is tried.
python3 - "$serve" "$work/site" <<'PY' || failures=$((failures + 1))
import os, socket, subprocess, sys
serve, site = sys.argv[1], sys.argv[2]
holder = socket.socket()
try:
    holder.bind(("127.0.0.1", 65535))
    holder.listen()
except OSError:
    pass  # another program has it: taken all the same
run = subprocess.run([sys.executable, serve, site], capture_output=True, text=True, timeout=10,
                     env={**os.environ, "FLYOVER_WEB_FIRST_PORT": "65535"})
if run.returncode != 1 or "no free port from 65535 to 65535" not in run.stderr or "Traceback" in run.stderr:
    print(f"FAIL: the last port taken: status {run.returncode}, said [{run.stderr.strip()}]")
    sys.exit(1)
PY

# Requests: a null byte in the path, and in the query.
python3 - "$serve" "$work/site" <<'PY' || failures=$((failures + 1))
import os, re, socket, subprocess, sys
serve, site = sys.argv[1], sys.argv[2]
server = subprocess.Popen([sys.executable, serve, site], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, env={**os.environ, "FLYOVER_WEB_FIRST_PORT": "18760"})
problems = []
try:
    line = server.stdout.readline()
    port = int(re.search(r"127\.0\.0\.1:(\d+)/", line).group(1))
    for path, status in (("/%00", 400), ("/index.html%00.js", 400), ("/?seed=%00", 200),
                         ("/index.html?flight=a%00b", 200), ("/../../etc/passwd", 404)):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(f"GET {path} HTTP/1.0\r\n\r\n".encode())
            answer = s.recv(64).decode(errors="replace")
        if not answer.startswith(f"HTTP/1.0 {status} "):
            problems.append(f"{path}: [{answer.splitlines()[0] if answer else ''}], expected {status}")
finally:
    server.kill()
    server.wait()
for p in problems:
    print(f"FAIL: {p}")
sys.exit(1 if problems else 0)
PY

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
