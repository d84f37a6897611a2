#!/usr/bin/env bash
# flyover in a web page: installs what the build needs, builds the page with emscripten into
# build-web/site/ (static files that any web server can host) and serves it on
# http://127.0.0.1:8000/, reachable from this machine only.
#   ./web.sh          build and serve (Ctrl+C stops)
#   ./web.sh build    only build
#   ./web.sh test     build, then test the page in Chromium against the native programs in build/
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
mode="${1:-serve}"
case "$mode" in
serve | build | test) ;;
*)
    echo "usage: ./web.sh [build|test]" >&2
    exit 2
    ;;
esac

install_packages "${web_packages[@]}"
# Debian's emscripten finds its JavaScript modules (acorn) there; a Node.js from elsewhere does
# not look there by itself.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"

case "$mode" in
build)
    echo "The page is in build-web/site/."
    ;;
serve)
    echo "Serving build-web/site/ on http://127.0.0.1:8000/ (Ctrl+C stops)"
    exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web/site
    ;;
test)
    install_packages "${build_packages[@]}" "${web_test_packages[@]}"
    install_npm
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$(nproc)" --target flyover-headless flyover-mapgen
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    FLYOVER_NATIVE_BIN="$PWD/build/bin" FLYOVER_WEB_SITE="$PWD/build-web/site" \
        node --test --test-concurrency=1 tests/web/page.test.mjs
    ;;
esac
