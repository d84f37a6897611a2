# Installs the Debian packages named in its arguments that are not installed yet.
# Sourced by run.sh, test.sh and .ci/run.
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing with apt-get: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # apt-get and dpkg talk a lot even with -qq: their output is kept, and shown only when
    # they fail. (sudo asks for its password on the terminal, not through this output.)
    local log status=0
    log="$(mktemp)"
    { "${sudo[@]}" apt-get update -qq &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "${missing[@]}"; } > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$log" >&2
        echo "apt-get failed (exit status $status) installing: ${missing[*]}" >&2
    fi
    rm -f "$log"
    return "$status"
}

# What building flyover needs.
build_packages=(cmake make g++ pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
    libavcodec-dev libavformat-dev libswscale-dev libavutil-dev)
# flyover-import reads rasters with GDAL and makes its palette with libimagequant.
build_packages+=(libgdal-dev libimagequant-dev)
# flyover-tour writes the profile's text with FreeType in a DejaVu font.
build_packages+=(libfreetype-dev fonts-dejavu-core)
# The Debian package (the README's Install: cpack needs dpkg-shlibdeps for its dependencies).
build_packages+=(dpkg-dev)
# What the tests need besides: a virtual X display to drive the real window, and third-party
# PCX/PNG tools to check our files against.
test_packages=(python3 xvfb xauth xdotool x11-apps imagemagick netpbm valgrind strace)
# The install, its manual pages, menu entry and Debian package.
test_packages+=(man-db desktop-file-utils dpkg-dev lintian)
# FFmpeg's own programs, to read our videos back, and Chromium, to see a GIF as a browser does.
test_packages+=(ffmpeg chromium)
# What the browser build needs (./web.sh): emscripten, and Python's web server to serve the page.
web_packages=(cmake make emscripten python3)
# What the page's tests need besides (./web.sh test): Chromium, driven by playwright-core from npm.
web_test_packages=(chromium)
# npm, for playwright-core. A Node.js from elsewhere brings its own npm, and Debian's npm package
# conflicts with it: Debian's is installed only when there is no npm at all.
install_npm() {
    command -v npm >/dev/null 2>&1 || install_packages nodejs npm
}
