# What an install of flyover holds, relative to its prefix, one path a line in sorted order:
#   promised_files PROGRAM...
# The programs are those the build made; with the viewer come its launcher, menu entry and icons.
promised_files() {
    local program
    {
        for program in "$@"; do
            echo "bin/$program"
            echo "share/man/man6/$program.6.gz"
        done
        if printf '%s\n' "$@" | grep -qx flyover; then
            echo "bin/flyover-desktop"
            echo "share/man/man6/flyover-desktop.6.gz"
            echo "share/applications/flyover.desktop"
            for size in 48 128 256; do echo "share/icons/hicolor/${size}x$size/apps/flyover.png"; done
        fi
        for doc in README.md LICENSE copyright changelog.gz; do echo "share/doc/flyover/$doc"; done
    } | LC_ALL=C sort
}
