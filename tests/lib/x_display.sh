# Sourced by the tests that drive a real window: a virtual X display of the test's own.
# start_x_display: starts Xvfb (it picks a free display number and tells it through a file
# descriptor), exports DISPLAY for SDL's X11 driver and sets xvfb_pid, which the caller's
# clean-up kills. Needs `fail` and a current folder to write display.num and xvfb.txt in.
start_x_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> display.num 2> xvfb.txt &
    xvfb_pid=$!
    local _
    for _ in $(seq 100); do [ -s display.num ] && break; sleep 0.1; done
    [ -s display.num ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 display.num)"
    unset WAYLAND_DISPLAY
    export SDL_VIDEODRIVER=x11
}

# skip_without_window_tools BIN: ends the test with SKIP when the X tools or the viewer are missing.
skip_without_window_tools() {
    local tool
    for tool in Xvfb xdotool import; do
        if ! command -v "$tool" > /dev/null; then
            echo "SKIP: $tool is not installed (packages xvfb, xdotool, imagemagick)"; exit 0
        fi
    done
    if [ ! -x "$1/flyover" ]; then
        echo "SKIP: $1/flyover was not built (FLYOVER_SDL is off)"; exit 0
    fi
}

# begin_window_test: the test's own folder ($work, the current folder from here on) and its
# clean-up at exit (the viewer, viewer_pid, killed; the display, xvfb_pid, stopped; the folder
# removed); `fail MESSAGE` then says FAIL, shows every *.txt the test wrote there and exits 1.
begin_window_test() {
    work="$(mktemp -d)"
    xvfb_pid=""
    viewer_pid=""
    trap end_window_test EXIT
    cd "$work"
}
end_window_test() {
    [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
fail() {
    echo "FAIL: $*"
    local f
    for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done
    exit 1
}
