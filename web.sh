#!/usr/bin/env bash
# flyover in a web page: installs what the build needs, builds the page with emscripten into
# build-web/site/ (static files that any web server can host) and serves it on the loopback,
# reachable from this machine only.
#   ./web.sh [--port N]   build and serve (Ctrl+C stops): on port N, or by default on the first
#                         free port from 8000 up; the address it serves on is printed
#   ./web.sh build        only build
#   ./web.sh test [--site DIR] [--bin DIR]
#                         build, then test the page in Chromium against the native programs in
#                         build/; --site tests the page already built in DIR instead of
#                         build-web/site, --bin takes the native programs from DIR
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh

usage_line="usage: ./web.sh [--port N] | ./web.sh build | ./web.sh test [--site DIR] [--bin DIR]"
# A refusal: one line, before anything is installed or built.
refuse() {
    echo "./web.sh: $1 (see ./web.sh --help)" >&2
    exit 2
}
help() {
    echo "$usage_line"
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
}
folder() { # the absolute path of the folder given to option $1, or a refusal
    [ -d "$2" ] || refuse "$1 wants a folder, not \"$2\""
    (cd "$2" && pwd)
}

mode=serve
port=""
site=""
native_bin=""
case "${1:-}" in -h | --help) help ;; esac
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
    mode="$1"
    shift
fi
case "$mode" in
serve | build | test) ;;
*) refuse "unknown command \"$mode\"" ;;
esac
while [ $# -gt 0 ]; do
    case "$mode:$1" in
    *:-h | *:--help) help ;;
    serve:--port | test:--site | test:--bin)
        [ $# -ge 2 ] || refuse "$1 needs a value"
        ;;&
    serve:--port)
        port="$2"
        # Digits only, and few enough for the shell's numbers (leading zeros aside).
        digits="${port#"${port%%[!0]*}"}"
        if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "${#digits}" -gt 5 ] || [ "$port" -lt 1 ] ||
            [ "$port" -gt 65535 ]; then
            echo "./web.sh: --port takes a port number, 1 to 65535 (not \"$port\")" >&2
            exit 2
        fi
        shift 2
        ;;
    test:--site)
        site="$(folder --site "$2")"
        shift 2
        ;;
    test:--bin)
        native_bin="$(folder --bin "$2")"
        shift 2
        ;;
    *) refuse "unknown argument \"$1\"" ;;
    esac
done

if [ -z "$site" ]; then
    install_packages "${web_packages[@]}"
    # Debian's emscripten finds its JavaScript modules (acorn) there; a Node.js from elsewhere does
    # not look there by itself.
    export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
    cmake --preset web >/dev/null
    cmake --build --preset web -j "$(nproc)"
    site="$PWD/build-web/site"
fi

case "$mode" in
build)
    echo "The page is in build-web/site/."
    ;;
serve)
    exec python3 scripts/serve_page.py "$site" "$port"
    ;;
test)
    install_packages "${web_test_packages[@]}"
    install_npm
    if [ -z "$native_bin" ]; then
        install_packages "${build_packages[@]}"
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build build -j "$(nproc)" --target flyover-headless flyover-mapgen
        native_bin="$PWD/build/bin"
    fi
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    FLYOVER_NATIVE_BIN="$native_bin" FLYOVER_WEB_SITE="$site" \
        node --test --test-concurrency=1 tests/web/page.test.mjs tests/web/people.test.mjs tests/web/precise.test.mjs
    ;;
esac
